#pragma once

#include "plugs/database/DBSession.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace tmk {

// A SQLite file opened read-write, never created. Only the first statement of a text runs; at
// most 100,001 rows come back.
class SQLiteSession final : public DBSession {
public:
    static constexpr int rowCap = 100000;

    // Throws DBError: "No SQLite file at <path>." or "Could not open <path>: <message>".
    static std::unique_ptr<SQLiteSession> open(const QString& path);
    ~SQLiteSession() override;

    // "~" and "~/..." as the home folder.
    static QString expandedPath(const QString& path);

protected:
    DBResult runBlocking(const QString& sql, bool simple) override;
    void closeBlocking() override;

private:
    explicit SQLiteSession(sqlite3* db) : m_db(db) {}
    DBResult step(const QString& sql, bool simple);

    sqlite3* m_db = nullptr;
};

} // namespace tmk
