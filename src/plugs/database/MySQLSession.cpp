/*
 * Keeps one MySQL client handle and runs one statement at a time on it, turning what comes back
 * into a DBResult. connect does the blocking dial on the session's worker and hands the session
 * out only if that succeeds. runBlocking checks the handle and the socket first, then goes through
 * plain for reads or prepared for the rest; both build their cells with appendCell, which picks
 * text or hex. The methods share m_conn, where null means closed. Trouble found before sending is
 * thrown as notSent, an error on the caller's own statement as server.
 */
#include "plugs/database/MySQLSession.h"

#include "plugs/database/DBError.h"
#include "plugs/database/ResultRender.h"
#include "plugs/database/SqlLog.h"

#include <QElapsedTimer>

#include <mysql.h>
#include <errmsg.h>

#include <poll.h>

#include <mutex>
#include <vector>

namespace tmk {

namespace {

// MySQL reports this character set for BLOB and BINARY columns, but for numbers and dates too, so
// appendCell also asks textType.
constexpr unsigned kBinaryCharset = 63;
// The server's error number for a statement it cannot prepare; prepared() then sends it as a plain
// query.
constexpr unsigned kUnsupportedPrepare = 1295;

// The library's global set-up is not thread-safe, so it runs once per process, before any handle
// is made, even when several sessions connect together.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Numbers, dates and JSON read as text even in the binary character set.
bool textType(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_NULL: case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_INT24: case MYSQL_TYPE_DATE: case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_YEAR: case MYSQL_TYPE_NEWDATE: case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_NEWDECIMAL:
        return true;
    // BLOB, string and BIT columns end here: with the binary character set they hold raw bytes,
    // and appendCell shows them as hex.
    default:
        return false;
    }
}

// One cell's bytes: text when the column holds text and the bytes are UTF-8, else the hex form.
void appendCell(DBResult::Row& row, DBResult& result, int column, const MYSQL_FIELD& field, const char* bytes, unsigned long length)
{
    // The length is passed along, so zero bytes inside a value survive.
    const QByteArray data(bytes, qsizetype(length));
    if (field.charsetnr != kBinaryCharset || textType(field.type)) {
        QString text = QString::fromUtf8(data);
        // Decoding replaces bad bytes, so only valid UTF-8 comes back unchanged. A lone E9 byte
        // becomes U+FFFD, which encodes as EF BF BD, so the cell goes to hex instead of losing its
        // content.
        if (text.toUtf8() == data) {
            row.append(std::move(text));
            return;
        }
    }
    row.append(hexText(data));
    // The row is not in result.rows yet, so the current size is its index: with 3 rows stored,
    // this marks row 3, counted from zero. Callers must append the row only after its last cell.
    result.markHex(int(result.rows.size()), column);
}

} // namespace

QCoro::Task<std::unique_ptr<DBSession>> MySQLSession::connect(DBEndpoint endpoint, QString caBundle)
{
    initLibrary();
    std::unique_ptr<MySQLSession> session(new MySQLSession);
    MySQLSession* raw = session.get();
    // The lambda refers to parameters held by value in the coroutine frame, which stays alive
    // while this waits. If the dial throws, the unique_ptr destroys the session.
    co_await session->onWorker([raw, &endpoint, &caBundle] { raw->connectBlocking(endpoint, caBundle); });
    co_return std::unique_ptr<DBSession>(std::move(session));
}

MySQLSession::~MySQLSession()
{
    if (m_conn)
        mysql_close(m_conn);
}

// CLIENT_FOUND_ROWS: an UPDATE reports the rows it matched, as the other engines do, so a
// restore that finds its row counts it even when the values were already back.
void MySQLSession::connectBlocking(const DBEndpoint& endpoint, const QString& caBundle)
{
    m_conn = mysql_init(nullptr);
    if (!m_conn)
        throw DBError::server(QStringLiteral("Could not reach MySQL: out of memory."));
    // "localhost" would mean the Unix socket to Connector/C; the saved port is what counts.
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(m_conn, MYSQL_OPT_PROTOCOL, &protocol);
    const unsigned timeout = 10;
    mysql_optionsv(m_conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // Names, cells and error texts are decoded as UTF-8 throughout, so the connection has to speak
    // it as well.
    mysql_optionsv(m_conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const QByteArray ca = caBundle.toUtf8();
    if (endpoint.tls) {
        const my_bool on = 1;
        // Through a tunnel the address is the local end: the chain is checked, not the name.
        const my_bool verifyName = endpoint.serverName.isEmpty() || endpoint.serverName == endpoint.host;
        mysql_optionsv(m_conn, MYSQL_OPT_SSL_ENFORCE, &on);
        mysql_optionsv(m_conn, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifyName);
        mysql_optionsv(m_conn, MYSQL_OPT_SSL_CA, ca.constData());
    }
    // These byte arrays are named so that the pointers taken from them stay valid during
    // mysql_real_connect.
    const QByteArray host = endpoint.host.toUtf8();
    const QByteArray user = endpoint.username.toUtf8();
    const QByteArray password = endpoint.password ? endpoint.password->toUtf8() : QByteArray();
    const QByteArray database = endpoint.database.toUtf8();
    // A missing password goes as null, not as an empty string, and an empty database name as null,
    // which opens the session without a default database.
    if (!mysql_real_connect(m_conn, host.constData(), user.constData(), endpoint.password ? password.constData() : nullptr,
                            database.isEmpty() ? nullptr : database.constData(), unsigned(endpoint.port), nullptr,
                            CLIENT_FOUND_ROWS)) {
        // The text belongs to the handle, so it is copied before mysql_close frees it. Setting
        // m_conn to null then keeps the destructor from closing it again.
        const QString message = QString::fromUtf8(mysql_error(m_conn));
        mysql_close(m_conn);
        m_conn = nullptr;
        throw DBError::server(message);
    }
}

// Can be called again without effect; afterwards runBlocking refuses with notSent.
void MySQLSession::closeBlocking()
{
    if (m_conn)
        mysql_close(m_conn);
    m_conn = nullptr;
}

// `simple` picks the read path: a plain query in a read-only transaction that is rolled back, so
// the server refuses writes to ordinary tables. Other statements go to prepared() with no
// transaction around them.
DBResult MySQLSession::runBlocking(const QString& sql, bool simple)
{
    if (!m_conn)
        throw DBError::notSent(QStringLiteral("The connection to MySQL was closed."));
    if (!stillOpen())
        throw DBError::notSent(QStringLiteral("The connection to MySQL was closed."));
    const QByteArray text = sql.toUtf8();
    if (!simple)
        return prepared(text);
    // Stays outside the try: if it fails, no transaction is open and there is nothing to roll
    // back.
    plain("START TRANSACTION READ ONLY", true, nullptr);
    try {
        DBResult result;
        QElapsedTimer timer;
        timer.start();
        plain(text, false, &result);
        // Taken before the ROLLBACK, so the time covers the caller's query and the reading of its
        // rows only.
        result.elapsedMs = timer.elapsed();
        plain("ROLLBACK", true, nullptr);
        return result;
    } catch (...) {
        // Called directly with its outcome ignored: going through plain could throw and replace
        // the error being passed on. 8 is the length of the word.
        mysql_real_query(m_conn, "ROLLBACK", 8);
        throw;
    }
}

// Between statements the server sends an idle session nothing: a readable socket holds its
// goodbye or the end of the stream (a restart, wait_timeout, KILL), so the session is gone.
bool MySQLSession::stillOpen() const
{
    pollfd socket{int(mysql_get_socket(m_conn)), POLLIN, 0};
    if (socket.fd < 0)
        return false;
    // A time-out of 0 makes poll return at once: 0 means nothing to read, so still open; 1 means
    // input or a hang-up, so gone.
    return ::poll(&socket, 1, 0) <= 0; // a failed look says nothing either way
}

// A plain query; `result` takes its rows. `ours`: a statement of the session's own.
void MySQLSession::plain(const QByteArray& sql, bool ours, DBResult* result)
{
    if (mysql_real_query(m_conn, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        const QString message = QString::fromUtf8(mysql_error(m_conn));
        throw ours ? DBError::notSent(message) : DBError::server(message);
    }
    // Brings the whole result to the client. Until that is done the connection cannot take the
    // next statement, such as the ROLLBACK.
    MYSQL_RES* res = mysql_store_result(m_conn);
    if (!res) {
        // No result has two meanings: a statement without columns, such as an UPDATE (field count
        // 0), or a result that could not be read.
        if (mysql_field_count(m_conn) != 0)
            throw DBError::server(QString::fromUtf8(mysql_error(m_conn)));
        return;
    }
    if (result) {
        const unsigned count = mysql_num_fields(res);
        const MYSQL_FIELD* fields = mysql_fetch_fields(res);
        for (unsigned c = 0; c < count; ++c)
            result->columns.append(QString::fromUtf8(fields[c].name, fields[c].name_length));
        while (MYSQL_ROW values = mysql_fetch_row(res)) {
            // These lengths hold for the current row only, so they are fetched again for each row.
            const unsigned long* lengths = mysql_fetch_lengths(res);
            DBResult::Row row;
            row.reserve(count);
            for (unsigned c = 0; c < count; ++c) {
                // A null pointer is SQL NULL; an empty string is a real pointer with length 0.
                if (!values[c])
                    row.append(std::nullopt);
                else
                    appendCell(row, *result, int(c), fields[c], values[c], lengths[c]);
            }
            result->rows.append(std::move(row));
        }
    }
    mysql_free_result(res);
}

// Runs the statement through the binary protocol and returns either its rows or its affected count
// and insert id. The time includes preparing and fetching.
DBResult MySQLSession::prepared(const QByteArray& sql)
{
    QElapsedTimer timer;
    timer.start();
    MYSQL_STMT* statement = mysql_stmt_init(m_conn);
    if (!statement)
        throw DBError::server(QString::fromUtf8(mysql_error(m_conn)));
    // Closes the statement on every way out, exceptions included; the error text is copied before
    // that happens.
    struct Closer {
        MYSQL_STMT* statement;
        ~Closer() { mysql_stmt_close(statement); }
    } closer{statement};
    // Only builds the error, so that callers can free `meta` before throwing it.
    auto fail = [&]() -> DBError { return DBError::server(QString::fromUtf8(mysql_stmt_error(statement))); };

    if (mysql_stmt_prepare(statement, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) {
        const QString message = QString::fromUtf8(mysql_stmt_error(statement));
        if (mysql_stmt_errno(statement) != kUnsupportedPrepare && !message.toLower().contains(QStringLiteral("prepared statement protocol")))
            throw DBError::server(message);
        // The server runs this one only as a plain query; its rows are not kept.
        plain(sql, false, nullptr);
        // Only the time is filled in on this path: no rows, affected count or insert id.
        DBResult result;
        result.elapsedMs = timer.elapsed();
        return result;
    }
    if (mysql_stmt_execute(statement) != 0)
        throw fail();

    DBResult result;
    MYSQL_RES* meta = mysql_stmt_result_metadata(statement);
    if (meta) {
        const unsigned count = mysql_num_fields(meta);
        const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        for (unsigned c = 0; c < count; ++c)
            result.columns.append(QString::fromUtf8(fields[c].name, fields[c].name_length));
        // Every value as its text: Connector/C converts numbers and dates. A longer value than
        // the buffer is read again by column.
        constexpr unsigned long kBuffer = 256;
        // The binds keep raw pointers into the vectors below, so none of them may be resized until
        // the last fetch.
        std::vector<MYSQL_BIND> binds(count);
        std::vector<QByteArray> buffers(count, QByteArray(qsizetype(kBuffer), Qt::Uninitialized));
        std::vector<unsigned long> lengths(count);
        std::vector<my_bool> nulls(count);
        std::vector<my_bool> errors(count);
        for (unsigned c = 0; c < count; ++c) {
            binds[c] = MYSQL_BIND{};
            binds[c].buffer_type = MYSQL_TYPE_STRING;
            // The byte arrays start as shared copies of one; data() detaches them, giving each
            // column memory of its own.
            binds[c].buffer = buffers[c].data();
            binds[c].buffer_length = kBuffer;
            binds[c].length = &lengths[c];
            binds[c].is_null = &nulls[c];
            binds[c].error = &errors[c];
        }
        if (mysql_stmt_bind_result(statement, binds.data()) != 0) {
            mysql_free_result(meta);
            throw fail();
        }
        for (;;) {
            const int rc = mysql_stmt_fetch(statement);
            // Besides the end of data and 1 for an error, fetch can report truncation. That goes
            // on to the cells, where the length check deals with it.
            if (rc == MYSQL_NO_DATA)
                break;
            if (rc == 1) {
                mysql_free_result(meta);
                throw fail();
            }
            DBResult::Row row;
            row.reserve(count);
            for (unsigned c = 0; c < count; ++c) {
                if (nulls[c]) {
                    row.append(std::nullopt);
                    continue;
                }
                // The length is that of the full value, even when the buffer took only part of it.
                // 256 bytes fit; a value of 300 is read again into an array of 300.
                if (lengths[c] <= kBuffer) {
                    appendCell(row, result, int(c), fields[c], buffers[c].constData(), lengths[c]);
                    continue;
                }
                QByteArray bytes(qsizetype(lengths[c]), Qt::Uninitialized);
                MYSQL_BIND one{};
                one.buffer_type = MYSQL_TYPE_STRING;
                one.buffer = bytes.data();
                one.buffer_length = lengths[c];
                // Offset 0 reads the column of the current row from its start, so the part already
                // in the buffer is not needed.
                if (mysql_stmt_fetch_column(statement, &one, c, 0) != 0) {
                    mysql_free_result(meta);
                    throw fail();
                }
                appendCell(row, result, int(c), fields[c], bytes.constData(), lengths[c]);
            }
            result.rows.append(std::move(row));
        }
        mysql_free_result(meta);
    } else {
        // As in plain: no metadata although the statement has columns means a failure, not a
        // statement without rows.
        if (mysql_stmt_field_count(statement) != 0)
            throw fail();
        // Counts matched rows because of CLIENT_FOUND_ROWS: an UPDATE that finds 3 rows and alters
        // 1 gives 3.
        result.affected = qint64(mysql_stmt_affected_rows(statement));
        const quint64 id = mysql_stmt_insert_id(statement);
        // 0 means that no auto-increment value was generated, so lastInsertId stays unset.
        if (id > 0)
            result.lastInsertId = id;
    }
    result.elapsedMs = timer.elapsed();
    return result;
}

} // namespace tmk
