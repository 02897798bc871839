/*
 * Runs one SQL statement at a time through SQLite's C interface and returns its rows as text
 * cells. open() makes the handle, and the session owns it until closeBlocking() or the destructor
 * gives it back; a null handle means closed. runBlocking() decides whether writes are blocked and
 * leaves the work to step(), which must finalize its statement on each way out. Failures are
 * thrown as DBError with the engine's message.
 */
#include "plugs/database/SQLiteSession.h"

#include "plugs/database/DBError.h"
#include "plugs/database/ResultRender.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

namespace tmk {

namespace {

QString engineMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Runs a statement of our own (the read-only switch); its failure is the engine's message.
void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DBError::server(engineMessage(db));
}

} // namespace

QString SQLiteSession::expandedPath(const QString& path)
{
    // "~/a.db" keeps its slash and becomes the home folder plus "/a.db"; "~name/a.db" comes back
    // unchanged.
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

std::unique_ptr<SQLiteSession> SQLiteSession::open(const QString& path)
{
    const QString expanded = expandedPath(path);
    if (!QFileInfo(expanded).isFile())
        throw DBError::server(QStringLiteral("No SQLite file at ") + expanded + QStringLiteral("."));
    sqlite3* db = nullptr;
    // Without the create flag, a file that vanishes after the check above is not made anew.
    const int rc = sqlite3_open_v2(expanded.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. It holds the message, so it
        // is read first and closed after; closing null does nothing.
        const QString message = db ? engineMessage(db) : QStringLiteral("unknown error");
        sqlite3_close_v2(db);
        throw DBError::server(QStringLiteral("Could not open ") + expanded + QStringLiteral(": ") + message);
    }
    // Waits up to 5 seconds for another connection's lock before the statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    return std::unique_ptr<SQLiteSession>(new SQLiteSession(db));
}

SQLiteSession::~SQLiteSession()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

void SQLiteSession::closeBlocking()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

DBResult SQLiteSession::runBlocking(const QString& sql, bool simple)
{
    if (!m_db)
        throw DBError::notSent(QStringLiteral("The SQLite file is closed."));
    if (!simple)
        return step(sql, false);
    // query_only makes every write fail, whatever the statement looks like.
    exec(m_db, "PRAGMA query_only = ON");
    // The switch belongs to the connection and would outlast this statement, so both ways out turn
    // it off.
    try {
        DBResult result = step(sql, true);
        exec(m_db, "PRAGMA query_only = OFF");
        return result;
    } catch (...) {
        // The result is ignored here, so the first error is the one passed on.
        sqlite3_exec(m_db, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
        throw;
    }
}

DBResult SQLiteSession::step(const QString& sql, bool simple)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw DBError::server(engineMessage(m_db));
    }
    DBResult result;
    if (!statement) { // only white space or comments
        result.affected = sqlite3_changes64(m_db);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(m_db);
        result.lastInsertId = id > 0 ? quint64(id) : 0;
        result.elapsedMs = timer.elapsed();
        return result;
    }
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        result.columns.append(QString::fromUtf8(sqlite3_column_name(statement, i)));
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            // Copied before the finalize, since later calls on the handle may replace the message.
            const QString message = engineMessage(m_db);
            sqlite3_finalize(statement);
            throw DBError::server(message);
        }
        DBResult::Row row;
        row.reserve(count);
        for (int i = 0; i < count; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                row.append(std::nullopt);
                break;
            case SQLITE_BLOB: {
                const void* bytes = sqlite3_column_blob(statement, i);
                const int size = sqlite3_column_bytes(statement, i);
                row.append(hexText(bytes && size > 0 ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray()));
                // The row is not appended yet, so the current size is its index: 0 for the first.
                result.markHex(int(result.rows.size()), i);
                break;
            }
            // Integers and floating-point numbers come through here too, turned into text by
            // SQLite.
            default: {
                const unsigned char* value = sqlite3_column_text(statement, i);
                if (value)
                    row.append(QString::fromUtf8(reinterpret_cast<const char*>(value), sqlite3_column_bytes(statement, i)));
                else
                    row.append(std::nullopt);
                break;
            }
            }
        }
        result.rows.append(std::move(row));
        // Tested after the append: one row beyond rowCap tells a cut result from one of exactly
        // 100,000 rows.
        if (result.rows.size() > rowCap)
            break;
    }
    if (count == 0 || !simple) {
        result.affected = sqlite3_changes64(m_db);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(m_db);
        // A rowid can be negative, and unsigned it would read as a huge number, so it becomes 0.
        result.lastInsertId = id > 0 ? quint64(id) : 0;
    }
    result.elapsedMs = timer.elapsed();
    sqlite3_finalize(statement);
    return result;
}

} // namespace tmk
