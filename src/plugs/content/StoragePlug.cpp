/*
 * Offers listing, reading, writing and deleting of S3 objects as tools, and takes a write or
 * delete back. prepare checks the arguments and returns a Prepared whose coroutines do the network
 * work later; preparing itself sends no request to the bucket. For changes, changePreview shows
 * old and new text, snapshot saves the object as it stands, and undo later turns that record into
 * a PUT or a DELETE. The snapshot reads the live object, so it has to be taken before the change
 * runs. The clients share the plug's one transport, and the coroutines hold a pointer to the plug,
 * which must outlive them.
 */
#include "plugs/content/StoragePlug.h"

#include "platform/DisplayText.h"
#include "platform/Graphemes.h"
#include "state/Store.h"
#include "tools/ResolveConnection.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"

#include <QJsonArray>

namespace tmk {

namespace {

QJsonObject property(const char* type, const char* description)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                       {QStringLiteral("description"), QString::fromUtf8(description)}};
}

ToolSpec toolSpec(const char* name, const char* title, const char* summary, QJsonObject properties, QStringList required,
              bool readOnly, bool destructive)
{
    ToolSpec s = ToolSpec::make(QStringLiteral("storage"), QString::fromLatin1(name), QString::fromUtf8(title),
                                QString::fromUtf8(summary), std::move(properties), std::move(required), readOnly);
    s.destructive = destructive;
    return s;
}

// Takes the whole 2xx range because the answer to a change varies: S3 answers a DELETE with 204, a
// PUT with 200.
bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

QString StoragePlug::goneText(const QString& name)
{
    return QStringLiteral("The storage connection ") + name + QStringLiteral(" no longer exists.");
}

// The transport is built from m_options, since options has been moved from by then. Members are
// initialised in the order of their declaration, so m_options has to be declared before
// m_transport.
StoragePlug::StoragePlug(Store& store, Options options)
    : m_store(store), m_options(std::move(options)), m_transport(std::make_unique<HttpTransport>(m_options.transport))
{
}

StoragePlug::~StoragePlug() = default;

// bucket is in no tool's required list because prepare falls back to the connection's own bucket.
// The last two flags are readOnly and destructive; they should stay in step with the risk that
// prepare gives the same tool.
QList<ToolSpec> StoragePlug::tools() const
{
    const QJsonObject target = property("string", "Which storage connection.");
    const QJsonObject bucket = property("string", "Bucket.");
    const QJsonObject key = property("string", "Object key.");
    const QString t = QStringLiteral("target"), b = QStringLiteral("bucket"), k = QStringLiteral("key");
    return {
        toolSpec("s3_list", "List storage objects", "List objects and folders in an S3/R2 bucket under a prefix.",
             QJsonObject{{t, target},
                         {b, property("string", "Bucket (default: the connection's bucket).")},
                         {QStringLiteral("prefix"), property("string", "Folder prefix, e.g. backups/2026/.")},
                         {QStringLiteral("max"),
                          ToolSpec::integerProperty(QStringLiteral("At most this many. Default 200."), 1, 1000)}},
             {t}, true, false),
        toolSpec("s3_get", "Read a storage object", "Read a text object from an S3/R2 bucket (first 500 KB).",
             QJsonObject{{t, target}, {b, bucket}, {k, key}}, {t, k}, true, false),
        toolSpec("s3_put", "Write a storage object", "Create or replace a text object. The old version is kept for undo.",
             QJsonObject{{t, target},
                         {b, bucket},
                         {k, key},
                         {QStringLiteral("content"), property("string", "New content.")},
                         {QStringLiteral("content_type"), property("string", "MIME type. Default text/plain.")}},
             {t, k, QStringLiteral("content")}, false, false),
        toolSpec("s3_delete", "Delete a storage object", "Delete one object. A copy is kept for undo when it is under 20 MB.",
             QJsonObject{{t, target}, {b, bucket}, {k, key}}, {t, k}, false, true),
    };
}

// Makes a new client for each operation. It borrows the transport as a raw pointer, so it must not
// outlive the plug.
QCoro::Task<S3Client> StoragePlug::client(Connection connection) const
{
    S3Client::Options options{m_transport.get(), m_options.now};
    S3Client made = co_await S3Client::make(std::move(connection), std::move(options));
    co_return made;
}

QCoro::Task<Prepared> StoragePlug::prepare(QString tool, QJsonObject arguments, MCPClient)
{
    const QString target = ToolArgs::string(QStringLiteral("target"), arguments).value_or(QString());
    if (target.isEmpty())
        throw ToolError::missing(QStringLiteral("target"));
    const Connection connection = resolveConnection(target, {ConnectionKind::S3}, m_store);
    // An absent and an empty bucket are treated alike: both fall back to the connection's database
    // field, which holds the default bucket here. Only when that is empty as well is the argument
    // reported as missing.
    QString bucket = ToolArgs::string(QStringLiteral("bucket"), arguments).value_or(QString());
    if (bucket.isEmpty())
        bucket = connection.database;
    if (bucket.isEmpty())
        throw ToolError::missing(QStringLiteral("bucket"));

    const bool isList = tool == QLatin1String("s3_list"), isGet = tool == QLatin1String("s3_get");
    const bool isPut = tool == QLatin1String("s3_put"), isDelete = tool == QLatin1String("s3_delete");
    // Past this check exactly one of the four flags is true. The code after the list and get
    // branches relies on it: there, "not put" means delete.
    if (!isList && !isGet && !isPut && !isDelete)
        throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QLatin1Char('.'));

    Prepared p;
    p.connection = connection;
    if (isList) {
        const QString prefix = ToolArgs::string(QStringLiteral("prefix"), arguments).value_or(QString());
        const qint64 max = ToolArgs::integer(QStringLiteral("max"), arguments).value_or(200);
        p.title = QStringLiteral("List ") + bucket + QLatin1Char('/') + prefix;
        p.input = bucket + QLatin1Char('/') + prefix;
        p.risk = Risk::Read;
        p.reason = QStringLiteral("Reads only");
        // The captures are copies, since prepare's locals are gone when this runs. They live in
        // the closure and not in the coroutine frame, so p.run itself has to stay alive until the
        // task it returned has finished.
        p.run = [this, connection, bucket, prefix, max](ToolContext) -> QCoro::Task<RunOutput> {
            const S3Client s3 = co_await client(connection);
            const S3Client::Listing listing = co_await s3.list(bucket, prefix, max);
            QStringList lines;
            QJsonArray folders, objects;
            // Every entry goes out twice: as a text line and in the structured result. Folders
            // come first in the text.
            for (const QString& folder : listing.prefixes) {
                lines << folderSign + QLatin1Char(' ') + folder;
                folders.append(folder);
            }
            for (const S3Client::Object& object : listing.objects) {
                lines << object.key + QStringLiteral("  ") + byteCountText(object.size) + QStringLiteral("  ")
                        + object.modified;
                objects.append(QJsonObject{{QStringLiteral("key"), object.key},
                                           {QStringLiteral("size"), object.size},
                                           {QStringLiteral("modified"), object.modified}});
            }
            // An empty listing is a success: the text says "Empty." and the structured result
            // still has both arrays, with nothing in them.
            MCPToolResult result = MCPToolResult::ok(lines.isEmpty() ? QStringLiteral("Empty.")
                                                                     : lines.join(QLatin1Char('\n')));
            result.structured = QJsonObject{{QStringLiteral("folders"), folders}, {QStringLiteral("objects"), objects}};
            co_return RunOutput{result, std::nullopt};
        };
        co_return p;
    }

    // Checked only after the list branch has returned, because a listing has no key.
    const QString key = ToolArgs::string(QStringLiteral("key"), arguments).value_or(QString());
    if (key.isEmpty())
        throw ToolError::missing(QStringLiteral("key"));
    p.input = bucket + QLatin1Char('/') + key;

    if (isGet) {
        p.title = QStringLiteral("Read ") + key;
        p.risk = Risk::Read;
        p.reason = QStringLiteral("Reads only");
        p.run = [this, connection, bucket, key](ToolContext) -> QCoro::Task<RunOutput> {
            const S3Client s3 = co_await client(connection);
            const QString get = QStringLiteral("GET");
            const QMap<QString, QString> query;
            const QByteArray body;
            const std::optional<QString> type;
            const HttpTransport::Answer answer = co_await s3.send(get, bucket, key, query, body, type, readCap);
            // Only a plain 200 carries the whole object as asked for, so the wider isSuccess is
            // not used here.
            if (answer.status != 200)
                throw ToolError::failed(S3Client::errorText(answer.status, answer.body));
            // The limit counts bytes, so it can fall inside a multi-byte character; decoding then
            // puts a replacement character at the end instead of failing.
            QString text = QString::fromUtf8(answer.body.left(readCap));
            if (answer.cut)
                text += cutNote;
            co_return RunOutput{MCPToolResult::ok(text), std::nullopt};
        };
        co_return p;
    }

    const QJsonValue raw = arguments.value(QStringLiteral("content"));
    // Tests whether the argument is there, not whether it is empty: an empty string is valid
    // content and writes an empty object, while an empty target, bucket or key counts as missing.
    if (isPut && !arguments.contains(QStringLiteral("content")))
        throw ToolError::missing(QStringLiteral("content"));
    const QString content = isPut && raw.isString() ? raw.toString() : QString();
    const QString contentType =
        ToolArgs::string(QStringLiteral("content_type"), arguments).value_or(defaultContentType);

    p.title = (isPut ? QStringLiteral("Write ") : QStringLiteral("Delete ")) + key;
    p.risk = isPut ? Risk::Write : Risk::Destructive;
    p.reason = isPut ? QStringLiteral("Creates or replaces an object") : QStringLiteral("Deletes an object");
    p.preview = [this, connection, bucket, key, isDelete,
                 content]() -> QCoro::Task<std::optional<ApprovalPreview>> {
        ApprovalPreview preview = co_await changePreview(connection, bucket, key, isDelete, content);
        co_return preview;
    };
    // An empty result means that the change has no undo point. Errors from making the client or
    // sending the request are not caught here, unlike in the preview.
    p.snapshot = [this, connection, bucket, key]() -> QCoro::Task<std::optional<UndoRecord>> {
        std::optional<UndoRecord> record = co_await snapshot(connection, bucket, key);
        co_return record;
    };
    p.run = [this, connection, bucket, key, isDelete, content, contentType](ToolContext context) -> QCoro::Task<RunOutput> {
        const S3Client s3 = co_await client(connection);
        const QString method = isDelete ? QStringLiteral("DELETE") : QStringLiteral("PUT");
        const QMap<QString, QString> query;
        const QByteArray body = isDelete ? QByteArray() : content.toUtf8();
        // Stays unset for a DELETE, which sends neither a body nor a content type.
        std::optional<QString> type;
        if (!isDelete)
            type = contentType;
        const HttpTransport::Answer answer = co_await s3.send(method, bucket, key, query, body, type);
        // Throws before the result is built, so a change that the store refused hands back no undo
        // record.
        if (!isSuccess(answer.status))
            throw ToolError::failed(S3Client::errorText(answer.status, answer.body));
        const QString done = isDelete ? QStringLiteral("Deleted ") : QStringLiteral("Wrote ");
        // The undo record is passed on from the context as it came; this coroutine doesn't create
        // one.
        co_return RunOutput{MCPToolResult::ok(done + bucket + QLatin1Char('/') + key + QLatin1Char('.')), context.undo};
    };
    co_return p;
}

// A delete is described by its summary alone and sends no request. A write fetches the current
// object for the old side, which stays empty if the object doesn't exist, is too large or can't be
// read.
QCoro::Task<ApprovalPreview> StoragePlug::changePreview(Connection connection, QString bucket, QString key,
                                                        bool isDelete, QString content) const
{
    ApprovalPreview preview;
    preview.summary = (isDelete ? QStringLiteral("Delete ") : QStringLiteral("Write ")) + bucket + QLatin1Char('/') + key;
    if (isDelete)
        co_return preview;
    QString before;
    try {
        const S3Client s3 = co_await client(connection);
        const QString get = QStringLiteral("GET");
        const QMap<QString, QString> query;
        const QByteArray body;
        const std::optional<QString> type;
        const HttpTransport::Answer answer = co_await s3.send(get, bucket, key, query, body, type, previewCap - 1, true);
        // An old text that was cut is dropped, not shown in part: its missing end would look like
        // text that the write adds.
        if (answer.status == 200 && !answer.cut)
            before = QString::fromUtf8(answer.body);
    } catch (const ToolError&) {
        // No old side to show; the change itself reports what went wrong.
    }
    preview.before = before;
    // The new side is shortened when too long, whereas an old side that is too long is left out.
    preview.after = graphemes::prefix(content, previewCap);
    co_return preview;
}

// Records what is needed to reverse a change. With status 200 the record carries the old bytes,
// and undo writes them back. With 404 there was no object, so fileContent stays unset and undo
// deletes the key. Any other status leaves the earlier state unknown, and a cut body would restore
// a truncated object, so both give no record.
QCoro::Task<std::optional<UndoRecord>> StoragePlug::snapshot(Connection connection, QString bucket, QString key) const
{
    const S3Client s3 = co_await client(connection);
    const QString get = QStringLiteral("GET");
    const QMap<QString, QString> query;
    const QByteArray body;
    const std::optional<QString> type;
    // One below the cap, so that only objects smaller than snapshotCap are kept, in line with the
    // "under" in the s3_delete summary.
    const HttpTransport::Answer answer = co_await s3.send(get, bucket, key, query, body, type, snapshotCap - 1, true);
    if ((answer.status != 200 && answer.status != 404) || answer.cut)
        co_return std::nullopt;
    UndoRecord record;
    record.kind = UndoRecord::Kind::s3;
    record.connectionID = connection.id;
    record.connectionName = connection.name;
    record.createdAt = QDateTime::currentDateTimeUtc();
    // Joined with a newline because keys often contain slashes: bucket "b" and key "a/c.txt"
    // become "b\na/c.txt", which undo splits into two pieces again.
    record.filePath = bucket + QLatin1Char('\n') + key;
    if (answer.status == 200) {
        record.summary = QStringLiteral("Restore the previous ") + key;
        // Base64 lets arbitrary bytes pass through a text field unchanged. An object of zero bytes
        // still sets fileContent, which keeps it apart from "there was no object".
        record.fileContent = QString::fromLatin1(answer.body.toBase64());
    } else {
        record.summary = QStringLiteral("Remove ") + key;
    }
    co_return record;
}

// Looks the connection up again by its ID, since the record holds only ID and name; the saved name
// serves the error text once the connection is gone. The record is fully checked before anything
// is sent, so a damaged one changes nothing in the bucket.
QCoro::Task<QString> StoragePlug::undo(UndoRecord record)
{
    const std::optional<Connection> connection = m_store.connection(record.connectionID);
    if (!connection)
        throw ToolError::notFound(goneText(record.connectionName));
    const QStringList pieces = record.filePath.split(QLatin1Char('\n'));
    if (pieces.size() != 2)
        throw ToolError::failed(damagedText);
    QByteArray bytes;
    if (record.fileContent) {
        // Without the abort option Qt skips invalid characters, and the wrong bytes would be
        // written over the object.
        const auto decoded =
            QByteArray::fromBase64Encoding(record.fileContent->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw ToolError::failed(damagedText);
        bytes = *decoded;
    }
    const S3Client s3 = co_await client(*connection);
    // The presence of fileContent decides, not its length: an empty but present content is written
    // back as an empty object.
    const QString method = record.fileContent ? QStringLiteral("PUT") : QStringLiteral("DELETE");
    const QMap<QString, QString> query;
    // Without a type of ours the network layer would invent one; this is the store's own default.
    std::optional<QString> type;
    if (record.fileContent)
        type = QStringLiteral("binary/octet-stream");
    const QString bucket = pieces[0], key = pieces[1];
    const HttpTransport::Answer answer = co_await s3.send(method, bucket, key, query, bytes, type);
    // A refused put-back is a failure: the point stays unused and can be tried again.
    if (!isSuccess(answer.status))
        throw ToolError::failed(S3Client::errorText(answer.status, answer.body));
    // The saved summary already words the reversal, such as "Restore the previous a/c.txt", so it
    // serves as the result text.
    co_return record.summary;
}

} // namespace tmk
