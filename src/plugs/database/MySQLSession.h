#pragma once

#include "plugs/database/DBEndpoint.h"
#include "plugs/database/DBSession.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

struct st_mysql;

namespace tmk {

// A MySQL or MariaDB connection through MariaDB Connector/C, always over TCP. Reads run as plain
// queries inside START TRANSACTION READ ONLY ... ROLLBACK; changes run as prepared statements
// (falling back to a plain query where the server cannot prepare one). Binary cells come back
// as hex cells.
class MySQLSession final : public DBSession {
public:
    // Throws DBError with the client's own sentence.
    static QCoro::Task<std::unique_ptr<DBSession>> connect(DBEndpoint endpoint, QString caBundle);
    ~MySQLSession() override;

protected:
    DBResult runBlocking(const QString& sql, bool simple) override;
    void closeBlocking() override;

private:
    MySQLSession() = default;
    void connectBlocking(const DBEndpoint& endpoint, const QString& caBundle);
    void plain(const QByteArray& sql, bool ours, DBResult* result);
    DBResult prepared(const QByteArray& sql);
    bool stillOpen() const;

    st_mysql* m_conn = nullptr;
};

} // namespace tmk
