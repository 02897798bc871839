#pragma once

#include "plugs/database/DBEndpoint.h"
#include "plugs/database/DBSession.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

struct pg_conn;

namespace tmk {

// A PostgreSQL connection through libpq. Every statement goes through the extended protocol
// (PQexecParams, no parameters, text results), which runs one statement only; reads run inside
// BEGIN READ ONLY ... ROLLBACK. bytea cells come back as hex cells.
class PostgresSession final : public DBSession {
public:
    // `caBundle`: the PEM file that TLS checks the server's chain against. Throws DBError with
    // libpq's own sentence.
    static QCoro::Task<std::unique_ptr<DBSession>> connect(DBEndpoint endpoint, QString caBundle);
    ~PostgresSession() override;

protected:
    DBResult runBlocking(const QString& sql, bool simple) override;
    void closeBlocking() override;

private:
    PostgresSession() = default;
    void connectBlocking(const DBEndpoint& endpoint, const QString& caBundle);
    DBResult execute(const QByteArray& sql, bool simple, bool ours);
    QString clientError() const;
    bool stillOpen();

    pg_conn* m_conn = nullptr;
    bool m_serverClosing = false; // the server said it is closing the session
};

} // namespace tmk
