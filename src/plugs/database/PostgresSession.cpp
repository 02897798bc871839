#include "plugs/database/PostgresSession.h"

#include "plugs/database/DBError.h"
#include "plugs/database/ResultRender.h"
#include "plugs/database/SqlLog.h"

#include <QElapsedTimer>

#include <libpq-fe.h>

#include <vector>

namespace tmk {

namespace {

constexpr Oid kByteaOid = 17;

// Notices go to the log. A FATAL one between statements is the server's goodbye before it
// closes the session (a terminated backend, a shutdown).
void receiveNotice(void* closing, const PGresult* notice)
{
    qCDebug(lcSql) << "PostgreSQL notice:" << QString::fromUtf8(PQresultErrorMessage(notice)).trimmed();
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0))
        *static_cast<bool*>(closing) = true;
}

} // namespace

QCoro::Task<std::unique_ptr<DBSession>> PostgresSession::connect(DBEndpoint endpoint, QString caBundle)
{
    std::unique_ptr<PostgresSession> session(new PostgresSession);
    PostgresSession* raw = session.get();
    co_await session->onWorker([raw, &endpoint, &caBundle] { raw->connectBlocking(endpoint, caBundle); });
    co_return std::unique_ptr<DBSession>(std::move(session));
}

PostgresSession::~PostgresSession()
{
    if (m_conn)
        PQfinish(m_conn);
}

void PostgresSession::connectBlocking(const DBEndpoint& endpoint, const QString& caBundle)
{
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    auto add = [&](const char* key, const QString& value) {
        keys.emplace_back(key);
        values.emplace_back(value.toUtf8());
    };
    // Through a tunnel the address is the local end, while TLS checks the name the user saved.
    if (!endpoint.serverName.isEmpty() && endpoint.serverName != endpoint.host) {
        add("host", endpoint.serverName);
        add("hostaddr", endpoint.host);
    } else {
        add("host", endpoint.host);
    }
    add("port", QString::number(endpoint.port));
    add("user", endpoint.username);
    if (endpoint.password)
        add("password", *endpoint.password);
    if (!endpoint.database.isEmpty())
        add("dbname", endpoint.database);
    if (endpoint.tls) {
        add("sslmode", QStringLiteral("verify-full"));
        add("sslrootcert", caBundle);
    } else {
        add("sslmode", QStringLiteral("disable"));
    }
    add("gssencmode", QStringLiteral("disable"));
    add("client_encoding", QStringLiteral("UTF8"));
    add("connect_timeout", QStringLiteral("10"));
    add("application_name", QStringLiteral("Tandemark"));
    std::vector<const char*> keyPointers;
    std::vector<const char*> valuePointers;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].constData());
        valuePointers.push_back(values[i].constData());
    }
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);
    m_conn = PQconnectdbParams(keyPointers.data(), valuePointers.data(), 0);
    if (!m_conn)
        throw DBError::server(QStringLiteral("Could not reach PostgreSQL: out of memory."));
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = clientError();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DBError::server(message);
    }
    PQsetNoticeReceiver(m_conn, receiveNotice, &m_serverClosing);
}

void PostgresSession::closeBlocking()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

QString PostgresSession::clientError() const
{
    const QString text = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("The connection to PostgreSQL was closed.") : text;
}

DBResult PostgresSession::runBlocking(const QString& sql, bool simple)
{
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        throw DBError::notSent(clientError());
    if (!stillOpen())
        throw DBError::notSent(QStringLiteral("The connection to PostgreSQL was closed."));
    const QByteArray text = sql.toUtf8();
    if (!simple)
        return execute(text, false, false);
    execute("BEGIN READ ONLY", false, true);
    try {
        DBResult result = execute(text, true, false);
        execute("ROLLBACK", false, true);
        return result;
    } catch (...) {
        if (PQstatus(m_conn) == CONNECTION_OK)
            PQclear(PQexecParams(m_conn, "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0));
        throw;
    }
}

// A server that dropped an idle session (a restart, an idle time-out, a terminated backend) left
// its last words or the end of the stream unread in the socket. Reading them here tells without a
// round trip, so a change is never sent into a dead session. libpq hands a FATAL message that
// arrives between statements to the notice receiver; the end of the stream breaks the connection.
bool PostgresSession::stillOpen()
{
    for (int round = 0; round < 3 && !m_serverClosing; ++round) {
        if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
            return false;
        PQisBusy(m_conn); // parses what arrived
        while (PGnotify* notification = PQnotifies(m_conn))
            PQfreemem(notification);
    }
    return !m_serverClosing && PQstatus(m_conn) == CONNECTION_OK;
}

// `ours`: a statement of the session's own (the read-only wrapper), so a failure of it means the
// caller's statement was never sent.
DBResult PostgresSession::execute(const QByteArray& sql, bool simple, bool ours)
{
    QElapsedTimer timer;
    timer.start();
    PGresult* res = PQexecParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
        QString message;
        if (PQstatus(m_conn) != CONNECTION_OK) {
            message = clientError();
        } else if (const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr) {
            message = QString::fromUtf8(primary);
            if (const char* detail = PQresultErrorField(res, PG_DIAG_MESSAGE_DETAIL))
                message += QStringLiteral(" (") + QString::fromUtf8(detail) + QStringLiteral(")");
        } else {
            message = clientError();
        }
        PQclear(res);
        throw ours ? DBError::notSent(message) : DBError::server(message);
    }
    DBResult result;
    const int columns = PQnfields(res);
    const int rows = PQntuples(res);
    for (int c = 0; c < columns; ++c)
        result.columns.append(QString::fromUtf8(PQfname(res, c)));
    result.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        DBResult::Row row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(res, r, c)) {
                row.append(std::nullopt);
                continue;
            }
            const char* value = PQgetvalue(res, r, c);
            const int length = PQgetlength(res, r, c);
            if (PQftype(res, c) == kByteaOid && length >= 2 && value[0] == '\\' && value[1] == 'x') {
                row.append(QStringLiteral("0x") + QString::fromLatin1(value + 2, length - 2));
                result.markHex(r, c);
            } else {
                row.append(QString::fromUtf8(value, length));
            }
        }
        result.rows.append(std::move(row));
    }
    if (!simple) {
        const char* tuples = PQcmdTuples(res);
        if (tuples && *tuples)
            result.affected = QByteArray(tuples).toLongLong();
    }
    PQclear(res);
    result.elapsedMs = timer.elapsed();
    return result;
}

} // namespace tmk
