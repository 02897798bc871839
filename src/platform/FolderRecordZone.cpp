/*
 * Stores each record as a JSON file in a zone folder below the sync folder and works out changes
 * by comparing file digests. The public coroutines start on the main thread, move to the core's
 * worker for the file work and come back with the result. A fetch compares the folder with the
 * digests in the caller's token and returns one batch plus a token that covers it; the epoch in
 * zone.json ties tokens to one zone. Separately, folder events lead through a timer to settle,
 * which compares file stats with those last seen or written here and emits changed.
 */
#include "platform/FolderRecordZone.h"

#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/RegularFile.h"
#include "platform/SerialWorker.h"
#include "platform/Threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcZone, "tmk.relay")

const QString recordSuffix = QStringLiteral(".record");
const QString zoneFile = QStringLiteral("zone.json");
constexpr int formatVersion = 1;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ZoneError zoneError(ZoneError::Code code, QString message)
{
    return ZoneError{code, std::move(message)};
}

ZoneError other(QString message)
{
    return zoneError(ZoneError::Code::Other, std::move(message));
}

// Tells whether a path still holds the same file without reading it. A replacement by rename shows
// in the inode, and a rewrite that puts the old mtime back still shows in the ctime.
struct StatKey {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 mtime = 0; // nanoseconds
    qint64 ctime = 0;
    bool operator==(const StatKey&) const = default;
};

std::optional<StatKey> statOf(const QString& path)
{
    struct stat info {};
    // lstat describes a symbolic link itself and not its target. A path that vanished gives
    // nothing, which callers take as a file that is not there.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return StatKey{info.st_dev, info.st_ino, info.st_size,
                   qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

bool plainByte(char c)
{
    // ASCII ranges only, so the answer does not depend on the locale. The dot, the slash and "%"
    // are left out, so an encoded name cannot start with a dot, hold a path separator or contain
    // an ambiguous escape.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The name a record file stands for: "%XX" decoded, anything else as it stands.
QString nameOfFile(const QString& fileName)
{
    // For "a%2Fb.record" the stem is "a%2Fb" and the name is "a/b".
    const QByteArray stem = fileName.left(fileName.size() - recordSuffix.size()).toUtf8();
    return QString::fromUtf8(QByteArray::fromPercentEncoding(stem));
}

bool isRecordFile(const QString& fileName)
{
    // Hidden files do not count, and neither does a bare ".record", which would stand for an empty
    // name.
    return fileName.endsWith(recordSuffix) && !fileName.startsWith(QLatin1Char('.'))
        && fileName.size() > recordSuffix.size();
}

QString dateText(const QDateTime& when)
{
    // Converted to UTC first, because the "Z" is added by hand and would be false for a local
    // time. Three digits of fraction carry all the precision a QDateTime has.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseZoneDate(const QString& text)
{
    // Takes what dateText writes, and also a time without a fraction, which gets 0 milliseconds.
    // Offsets such as "+01:00" are refused.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{3}))?Z$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(),
                     match.captured(7).isEmpty() ? 0 : match.captured(7).toInt());
    // The pattern checks digits, not ranges: February 30 or hour 25 gets through it and is stopped
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QJsonObject fieldJson(const ZoneValue& value)
{
    // A field becomes an object with one member whose key names the type, as in {"int64": 5}.
    // Bytes and assets are both base64 text, so that key is all that tells them apart when read
    // back.
    switch (value.type) {
    case ZoneValue::Type::String:
        return {{QStringLiteral("string"), value.text}};
    case ZoneValue::Type::Int64:
        return {{QStringLiteral("int64"), value.integer}};
    case ZoneValue::Type::Date:
        return {{QStringLiteral("date"), dateText(value.date)}};
    case ZoneValue::Type::Bytes:
        return {{QStringLiteral("bytes"), QString::fromLatin1(value.bytes.toBase64())}};
    case ZoneValue::Type::Asset:
        return {{QStringLiteral("asset"), QString::fromLatin1(value.bytes.toBase64())}};
    }
    // Reached only by a value outside the enum. The empty object is refused by fieldValue, which
    // wants exactly one member.
    return {};
}

std::optional<ZoneValue> fieldValue(const QJsonValue& json)
{
    // Exactly one member, so the type is never ambiguous and constBegin below has something to
    // point to.
    if (!json.isObject() || json.toObject().size() != 1)
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QString type = object.constBegin().key();
    const QJsonValue value = object.constBegin().value();
    if (type == QLatin1String("string") && value.isString())
        return ZoneValue::string(value.toString());
    if (type == QLatin1String("int64") && json::isInteger(value))
        return ZoneValue::int64(value.toInteger());
    if (type == QLatin1String("date") && value.isString()) {
        if (auto date = parseZoneDate(value.toString()))
            return ZoneValue::dateTime(*date);
        return std::nullopt;
    }
    if ((type == QLatin1String("bytes") || type == QLatin1String("asset")) && value.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return type == QLatin1String("bytes") ? ZoneValue::data(*decoded) : ZoneValue::asset(*decoded);
    }
    return std::nullopt;
}

// What a caller already has: the zone's epoch and, for each record file delivered, the digest it
// had then. fetch reports the differences between this and the folder.
struct Token {
    QString epoch;
    std::map<QString, QString> files; // file name -> digest
};

// Undoes tokenBytes. One bad entry refuses the whole token, which fetch then answers with
// TokenExpired.
std::optional<Token> parseToken(const QByteArray& bytes)
{
    const auto object = json::parseObject(bytes);
    if (!object)
        return std::nullopt;
    const QJsonValue epoch = object->value(QStringLiteral("epoch"));
    const QJsonValue files = object->value(QStringLiteral("files"));
    if (!epoch.isString() || !files.isObject())
        return std::nullopt;
    Token token;
    token.epoch = epoch.toString();
    const QJsonObject map = files.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it.value().isString() || !isRecordFile(it.key()))
            return std::nullopt;
        token.files.emplace(it.key(), it.value().toString());
    }
    return token;
}

QByteArray tokenBytes(const Token& token)
{
    QJsonObject files;
    for (const auto& [name, digest] : token.files)
        files.insert(name, digest);
    return json::writeCompact(QJsonObject{{QStringLiteral("epoch"), token.epoch}, {QStringLiteral("files"), files}})
        .value_or(QByteArray());
}

} // namespace

std::optional<QString> ZoneRecord::text(const QString& key) const
{
    // A field of another type reads as absent, so a caller cannot tell the two cases apart here.
    // The other four getters follow the same rule.
    const auto it = fields.constFind(key);
    if (it == fields.cend() || it->type != ZoneValue::Type::String)
        return std::nullopt;
    return it->text;
}

std::optional<qint64> ZoneRecord::integer(const QString& key) const
{
    const auto it = fields.constFind(key);
    if (it == fields.cend() || it->type != ZoneValue::Type::Int64)
        return std::nullopt;
    return it->integer;
}

std::optional<QDateTime> ZoneRecord::date(const QString& key) const
{
    const auto it = fields.constFind(key);
    if (it == fields.cend() || it->type != ZoneValue::Type::Date)
        return std::nullopt;
    return it->date;
}

std::optional<QByteArray> ZoneRecord::bytes(const QString& key) const
{
    const auto it = fields.constFind(key);
    if (it == fields.cend() || it->type != ZoneValue::Type::Bytes)
        return std::nullopt;
    return it->bytes;
}

std::optional<QByteArray> ZoneRecord::asset(const QString& key) const
{
    const auto it = fields.constFind(key);
    // Assets share the bytes member with plain bytes, so the type check is what keeps bytes() and
    // asset() from answering for each other.
    if (it == fields.cend() || it->type != ZoneValue::Type::Asset)
        return std::nullopt;
    return it->bytes;
}

// Everything that touches the files; used on the worker thread only.
struct FolderRecordZone::Core {
    QString sync;
    QString zone;
    // The most changes one fetch returns; fetch treats a value below 1 as 1.
    int batchLimit = 200;
    struct Known {
        StatKey stat;
        QString digest;
    };
    QHash<QString, Known> digests;   // file name -> as last read
    // Kept apart from digests because the two serve different questions: seen decides whether
    // changed is emitted, digests saves reading files again in fetch.
    QHash<QString, StatKey> seen;    // the record files as this instance last saw or wrote them
    // Last, so it is the first to go: its queued jobs still find everything above.
    SerialWorker worker;

    QString path(const QString& fileName) const { return zone + QLatin1Char('/') + fileName; }

    // Why the sync folder cannot be used, or nothing when it can.
    std::optional<QString> syncProblem() const
    {
        const QByteArray native = QFile::encodeName(sync);
        // Makes the last level only, and an existing entry of whatever kind passes here. The
        // checks below decide whether it will do.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("the folder %1 cannot be made: %2").arg(sync, errnoText(errno));
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0)
            return QStringLiteral("the folder %1 cannot be read: %2").arg(sync, errnoText(errno));
        // Since lstat was used, a symbolic link to a folder also ends here.
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("%1 is not a folder").arg(sync);
        if (info.st_uid != ::geteuid())
            return QStringLiteral("the folder %1 belongs to another user").arg(sync);
        // 022 is the write bit for group and others. Mode 0755 passes, while 0775 & 022 leaves 020
        // and is refused.
        if ((info.st_mode & 022) != 0)
            return QStringLiteral("the folder %1 can be written by other users").arg(sync);
        return std::nullopt;
    }

    Result<Account, ZoneError> account() const
    {
        // An unusable folder is an answer here, not an error. saveZone reports the same problem as
        // NotAuthenticated.
        if (const auto problem = syncProblem()) {
            qCWarning(lcZone).noquote() << "The sync folder is not available:" << *problem;
            return Account::NotAvailable;
        }
        return Account::Available;
    }

    Result<void, ZoneError> saveZone()
    {
        if (const auto problem = syncProblem()) {
            qCWarning(lcZone).noquote() << "The sync folder is not available:" << *problem;
            return zoneError(ZoneError::Code::NotAuthenticated, QStringLiteral("The sync folder is not available."));
        }
        // Parent before child, because mkdir makes one level at a time. Folders that exist are
        // fine, so this can be called again.
        for (const QString& folder : {sync + QStringLiteral("/zones"), zone}) {
            if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
                return other(QStringLiteral("Could not make the folder %1: %2.").arg(folder, errnoText(errno)));
        }
        // An existing zone.json is kept as it is. A new epoch would make fetch refuse every token
        // handed out so far.
        if (QFileInfo::exists(path(zoneFile)))
            return {};
        const auto bytes = json::writeCompact(QJsonObject{{QStringLiteral("epoch"), json::uuidText(QUuid::createUuid())}});
        return writeFile(path(zoneFile), *bytes);
    }

    static Result<void, ZoneError> writeFile(const QString& target, const QByteArray& bytes)
    {
        // The bytes go to a temporary file that commit renames over the target, so a reader finds
        // the old content or the new, not a half. A failed write shows up in commit, and without a
        // commit the target stays as it was.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return other(QStringLiteral("Could not write %1: %2.").arg(target, file.errorString()));
        file.write(bytes);
        if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || !file.commit())
            return other(QStringLiteral("Could not write %1: %2.").arg(target, file.errorString()));
        return {};
    }

    Result<QString, ZoneError> epoch() const
    {
        // A missing folder or zone.json gives ZoneNotFound, while one that is there but unreadable
        // or damaged gives Other. That way a damaged zone is not taken for one that has yet to be
        // made.
        if (!QFileInfo(zone).isDir())
            return zoneError(ZoneError::Code::ZoneNotFound, QStringLiteral("The zone folder is missing."));
        const Result<QByteArray> bytes = RegularFile::read(path(zoneFile), 4096, RegularFile::Links::Refuse);
        if (!bytes) {
            if (!QFileInfo::exists(path(zoneFile)))
                return zoneError(ZoneError::Code::ZoneNotFound, QStringLiteral("The zone has no zone.json."));
            return other(QStringLiteral("Could not read the zone: %1").arg(bytes.error().message));
        }
        const auto object = json::parseObject(bytes.value());
        if (!object || !object->value(QStringLiteral("epoch")).isString())
            return other(QStringLiteral("The zone's zone.json is damaged."));
        return object->value(QStringLiteral("epoch")).toString();
    }

    QStringList recordFiles() const
    {
        // System entries such as FIFOs are listed too, so fetch reports them as records that could
        // not be read instead of passing over them.
        QStringList names = QDir(zone).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        names.removeIf([](const QString& name) { return !isRecordFile(name); });
        return names;
    }

    Result<ZoneChanges, ZoneError> fetch(const std::optional<QByteArray>& tokenIn)
    {
        const auto currentEpoch = epoch();
        if (!currentEpoch)
            return currentEpoch.error();
        // Without a token the file list starts empty, so each record file counts as a change.
        Token token{currentEpoch.value(), {}};
        if (tokenIn) {
            auto parsed = parseToken(*tokenIn);
            // The digests describe one zone only. After the zone was made anew with another epoch,
            // comparing with them would report false deletions.
            if (!parsed || parsed->epoch != currentEpoch.value())
                return zoneError(ZoneError::Code::TokenExpired, QStringLiteral("The change token has expired."));
            token = std::move(*parsed);
        }

        // Every change, in name order: a file with a new digest, or a name that is gone.
        struct Pending {
            QString file;
            std::optional<QByteArray> bytes; // none: deleted
            QString digest;
            QString problem; // the file could not be read
            bool deleted = false;
        };
        std::vector<Pending> changes;
        const QStringList files = recordFiles();
        QHash<QString, Known> nextDigests;
        for (const QString& file : files) {
            const auto stat = statOf(path(file));
            // Gone since the listing. It stays out of nextDigests, so a token that knows the file
            // gets it as deleted below.
            if (!stat)
                continue;
            const auto cached = digests.constFind(file);
            const auto inToken = token.files.find(file);
            // The same stat spares reading the file only if the token has that digest too. A
            // caller with an older token or none needs the content, so the file is read again.
            if (cached != digests.cend() && cached->stat == *stat) {
                nextDigests.insert(file, *cached);
                if (inToken != token.files.end() && inToken->second == cached->digest)
                    continue;
            }
            Pending change{file, std::nullopt, {}, {}, false};
            if (stat->size > maxRecordBytes) {
                change.problem = QStringLiteral("The record file is larger than 16,000,000 bytes.");
                change.digest = QStringLiteral("unread:%1:%2:%3").arg(stat->size).arg(stat->mtime).arg(stat->ctime);
            } else {
                Result<QByteArray> bytes = RegularFile::read(path(file), maxRecordBytes, RegularFile::Links::Refuse);
                if (!bytes) {
                    change.problem = bytes.error().message;
                    change.digest = QStringLiteral("unread:%1:%2:%3").arg(stat->size).arg(stat->mtime).arg(stat->ctime);
                } else {
                    change.digest = QString::fromLatin1(crypto::sha256(bytes.value()).toHex());
                    change.bytes = std::move(bytes.value());
                }
            }
            // This stat was taken before the read. If the file was replaced in between, the next
            // fetch sees another stat and reads it again.
            nextDigests.insert(file, Known{*stat, change.digest});
            // Touched or rewritten with the same content: new stat, same digest, so there is
            // nothing to report.
            if (inToken != token.files.end() && inToken->second == change.digest)
                continue;
            changes.push_back(std::move(change));
        }
        // Must come before the loop below, which takes a file missing from digests as deleted. It
        // also drops what was cached for files that are gone.
        digests = std::move(nextDigests);
        for (const auto& [file, digest] : token.files) {
            if (!digests.contains(file))
                changes.push_back(Pending{file, std::nullopt, {}, {}, true});
        }
        // Deletions were added at the end, so this puts them in name order among the rest before
        // the batch is cut.
        std::sort(changes.begin(), changes.end(), [](const Pending& a, const Pending& b) { return a.file < b.file; });

        ZoneChanges out;
        // With 450 changes and a limit of 200, successive fetches return 200, 200 and 50. At least
        // one is taken, as an empty batch with moreComing set would leave the token where it was.
        const size_t take = std::min(changes.size(), size_t(std::max(1, batchLimit)));
        for (size_t i = 0; i < take; ++i) {
            Pending& change = changes[i];
            const QString name = nameOfFile(change.file);
            if (change.deleted) {
                out.deleted.append(name);
                token.files.erase(change.file);
                continue;
            }
            // The token moves on only for changes in this batch. Those left out still differ from
            // it and come up in the next fetch. Unreadable and damaged records are entered too, so
            // they do not hold up the others.
            token.files[change.file] = change.digest;
            if (!change.bytes) {
                out.modified.append({name, other(change.problem)});
                continue;
            }
            // A record that does not decode carries its own error in the list, and the rest of the
            // batch still arrives.
            out.modified.append({name, decodeRecord(*change.bytes, name)});
        }
        out.moreComing = changes.size() > take;
        out.token = tokenBytes(token);
        return out;
    }

    Result<void, ZoneError> modify(const QList<ZoneRecord>& save, const QStringList& remove)
    {
        const auto currentEpoch = epoch();
        if (!currentEpoch)
            return currentEpoch.error();
        // Not all or nothing: after a failure the remaining saves and deletions are still tried,
        // and what succeeded stays. The caller gets the first error only.
        std::optional<ZoneError> first;
        for (const ZoneRecord& record : save) {
            const QString file = fileNameFor(record.name);
            const auto bytes = encodeRecord(record);
            Result<void, ZoneError> written = file.isEmpty()
                ? Result<void, ZoneError>(other(QStringLiteral("The record name is too long or empty.")))
                : !bytes ? Result<void, ZoneError>(other(QStringLiteral("The record could not be encoded.")))
                         : writeFile(path(file), *bytes);
            if (written) {
                // Noted as seen, so the folder event caused by our own write does not end in a
                // changed signal.
                if (const auto stat = statOf(path(file)))
                    seen.insert(file, *stat);
            } else if (!first) {
                first = written.error();
            }
        }
        for (const QString& name : remove) {
            const QString file = fileNameFor(name);
            // A name with no possible file name cannot have been saved here, so there is nothing
            // to delete and no error.
            if (file.isEmpty())
                continue;
            const QByteArray native = QFile::encodeName(path(file));
            // A file that is already gone counts as deleted.
            if (::unlink(native.constData()) != 0 && errno != ENOENT && !first)
                first = other(QStringLiteral("Could not delete the record %1: %2.").arg(name, errnoText(errno)));
            seen.remove(file);
        }
        if (first)
            return *first;
        return {};
    }

    // True when the record files differ from what this instance last saw or wrote.
    bool rescanForOthers()
    {
        QHash<QString, StatKey> now;
        for (const QString& file : recordFiles()) {
            if (const auto stat = statOf(path(file)))
                now.insert(file, *stat);
        }
        // Compares stats, not content, so a file that was merely touched gives true although a
        // fetch would find nothing new.
        const bool differs = now != seen;
        seen = std::move(now);
        return differs;
    }
};

FolderRecordZone::FolderRecordZone(QString syncFolder, Options options, QObject* parent)
    : RecordZone(parent), m_core(std::make_shared<Core>())
{
    // Cleaned once, so all paths built from it are spelled alike. watchFolders compares them as
    // text with what the watcher holds.
    m_core->sync = QDir::cleanPath(syncFolder);
    m_core->zone = m_core->sync + QStringLiteral("/zones/") + zoneName;
    m_core->batchLimit = options.batchLimit;
    // Each folder event starts the wait again, so a sync that drops many files leads to one
    // comparison after it goes quiet.
    m_settle.setSingleShot(true);
    m_settle.setInterval(options.settleMilliseconds);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    connect(&m_settle, &QTimer::timeout, this, [this] { settle(); });
    // What is there now is not news.
    Core* core = m_core.get();
    // Fills seen with the files present now. Left empty, the first settle would report records
    // that were there from the start.
    core->worker.post([core] { core->rescanForOthers(); });
    watchFolders();
}

FolderRecordZone::~FolderRecordZone() = default;

QString FolderRecordZone::syncFolder() const
{
    return m_core->sync;
}

QString FolderRecordZone::zoneFolder() const
{
    return m_core->zone;
}

void FolderRecordZone::watchFolders()
{
    for (const QString& folder : {m_core->sync, m_core->zone}) {
        // A folder that does not exist yet cannot be watched, so this is called again after
        // saveZone and after each settle, and adds only what is missing.
        if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
            m_watcher.addPath(folder);
    }
}

QCoro::Task<> FolderRecordZone::settle()
{
    // One comparison at a time. An event during a running one starts the timer again instead of
    // being dropped, since the scan may already have passed the file it was about.
    if (m_settling) {
        m_settle.start();
        co_return;
    }
    m_settling = true;
    // The object can be destroyed while the coroutine is away on the worker. The shared core keeps
    // the file state alive until then, and the guarded pointer tells afterwards whether members
    // may still be touched.
    QPointer<FolderRecordZone> self(this);
    auto core = m_core;
    co_await core->worker.resumeHere();
    const bool differs = core->rescanForOthers();
    // Back to the main thread before looking at self, the timer or the watcher, which all belong
    // there.
    co_await resumeOnMainThread();
    if (!self)
        co_return;
    m_settling = false;
    watchFolders();
    // Emitted last, with m_settling already cleared, so a slot may start new work or destroy this
    // object without anything here touching it afterwards.
    if (differs)
        Q_EMIT changed();
}

QCoro::Task<Result<RecordZone::Account, ZoneError>> FolderRecordZone::accountStatus()
{
    // The local copy keeps the core alive across the awaits. Nothing after it uses a member of
    // this object, so no QPointer is needed, unlike in saveZone.
    auto core = m_core;
    co_await core->worker.resumeHere();
    Result<Account, ZoneError> result = core->account();
    co_await resumeOnMainThread();
    co_return result;
}

QCoro::Task<Result<void, ZoneError>> FolderRecordZone::saveZone()
{
    QPointer<FolderRecordZone> self(this);
    auto core = m_core;
    co_await core->worker.resumeHere();
    Result<void, ZoneError> result = core->saveZone();
    co_await resumeOnMainThread();
    // The zone folder may have just been made, and this is the first chance to watch it.
    if (self)
        watchFolders();
    co_return result;
}

// The token is taken by value so that it lives in the coroutine's frame. A reference could dangle
// once the caller moves on during an await. The same goes for the lists in modify.
QCoro::Task<Result<ZoneChanges, ZoneError>> FolderRecordZone::fetchChanges(std::optional<QByteArray> token)
{
    auto core = m_core;
    co_await core->worker.resumeHere();
    Result<ZoneChanges, ZoneError> result = core->fetch(token);
    co_await resumeOnMainThread();
    co_return result;
}

QCoro::Task<Result<void, ZoneError>> FolderRecordZone::modify(QList<ZoneRecord> save, QStringList remove)
{
    auto core = m_core;
    co_await core->worker.resumeHere();
    Result<void, ZoneError> result = core->modify(save, remove);
    co_await resumeOnMainThread();
    co_return result;
}

QString FolderRecordZone::fileNameFor(const QString& recordName)
{
    // "a/b" becomes "a%2Fb.record", and "é", two bytes in UTF-8, becomes "%C3%A9.record". Hex
    // digits are always upper case, so one name has one file.
    QByteArray encoded;
    for (const char c : recordName.toUtf8()) {
        if (plainByte(c)) {
            encoded.append(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            encoded.append('%');
            // Cast to unsigned before the shift, as a plain char may be negative. Byte 0xC3 gives
            // "C" here and "3" on the next line.
            encoded.append(hex[(uchar(c) >> 4) & 0xF]);
            encoded.append(hex[uchar(c) & 0xF]);
        }
    }
    // The limit is on the encoded bytes without the suffix, and an escaped byte counts as three.
    // The empty result tells modify to refuse the save.
    if (encoded.isEmpty() || encoded.size() > maxEncodedNameBytes)
        return {};
    return QString::fromLatin1(encoded) + recordSuffix;
}

std::optional<QByteArray> FolderRecordZone::encodeRecord(const ZoneRecord& record)
{
    QJsonObject fields;
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it)
        fields.insert(it.key(), fieldJson(it.value()));
    // The name is stored inside as well as in the file name, which lets decodeRecord notice a file
    // that was copied or renamed.
    return json::writeCompact(QJsonObject{
        {QStringLiteral("format"), formatVersion},
        {QStringLiteral("recordType"), record.type},
        {QStringLiteral("recordName"), record.name},
        {QStringLiteral("fields"), fields},
    });
}

Result<ZoneRecord, ZoneError> FolderRecordZone::decodeRecord(QByteArrayView bytes, const QString& expectedName)
{
    const auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return other(QStringLiteral("The record file is not a JSON object."));
    const QJsonObject object = parsed->toObject();
    const QJsonValue format = object.value(QStringLiteral("format"));
    // Checked before the rest, so a file in another format is reported as such and not as damaged.
    if (!json::isInteger(format) || format.toInteger() != formatVersion)
        return other(QStringLiteral("The record file has another format."));
    const QJsonValue type = object.value(QStringLiteral("recordType"));
    const QJsonValue name = object.value(QStringLiteral("recordName"));
    const QJsonValue fields = object.value(QStringLiteral("fields"));
    if (!type.isString() || !name.isString() || !fields.isObject())
        return other(QStringLiteral("The record file lacks its type, name or fields."));
    // A copy of "a.record" placed as "b.record" still says "a" inside. Refusing it keeps one
    // record from turning up under two names.
    if (name.toString() != expectedName)
        return other(QStringLiteral("The record's name differs from its file's name."));
    ZoneRecord record;
    record.type = type.toString();
    record.name = name.toString();
    const QJsonObject map = fields.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        auto value = fieldValue(it.value());
        // One bad field refuses the whole record, so a caller does not mistake a partly read
        // record for a complete one.
        if (!value)
            return other(QStringLiteral("The record's field %1 has the wrong form.").arg(it.key()));
        record.fields.insert(it.key(), std::move(*value));
    }
    return record;
}

} // namespace tmk
