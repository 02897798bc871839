/*
 * Keeps typed values in memory as a mirror of the folder's JSON files and answers each getter from
 * that mirror, without touching the disk. The three setters turn their value into JSON and share
 * write, which updates the mirror and then the file. Changes from elsewhere arrive through the
 * watcher and a short timer, or through synchronize: rescan rebuilds the mirror and compares file
 * bytes, watch renews the watched paths, and changedExternally goes out if anything differed.
 * Because rescan compares with the mirror, the mirror must know of our own change before the
 * watcher reports it.
 */
#include "platform/FolderKeyValueStore.h"

#include "platform/Json.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcKvs, "tmk.sync")

const QString suffix = QStringLiteral(".json");
const QString typeData = QStringLiteral("data");
const QString typeStrings = QStringLiteral("strings");
const QString typeBool = QStringLiteral("bool");

// Far above what the seven keys ever hold; a larger file is not read at all.
constexpr qint64 maxFileBytes = 16'000'000;

} // namespace

FolderKeyValueStore::FolderKeyValueStore(QString folder, QObject* parent)
    : KeyValueSync(parent), m_folder(std::move(folder))
{
    ensureFolder();
    // The result is dropped on purpose: what lies in the folder at start is the baseline, not an
    // outside change.
    rescan();
    // Each watcher event starts the timer anew, so a burst of events ends in one rescan, 50 ms
    // after the last of them.
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
    connect(&m_settle, &QTimer::timeout, this, [this] {
        const bool changed = rescan();
        watch();
        if (changed)
            Q_EMIT changedExternally();
    });
    watch();
}

bool FolderKeyValueStore::isValidKey(const QString& key)
{
    // One to 200 characters. With no slash allowed and no leading dot, a key such as "../a" cannot
    // name a file outside the folder.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,199}$"));
    return pattern.match(key).hasMatch();
}

void FolderKeyValueStore::ensureFolder() const
{
    const QByteArray path = QFile::encodeName(m_folder);
    // mkdir makes one level, so the parent must exist already. A folder that is there keeps the
    // mode it has.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        qCWarning(lcKvs) << "Could not make the sync folder" << m_folder;
}

QString FolderKeyValueStore::pathFor(const QString& key) const
{
    return m_folder + QLatin1Char('/') + key + suffix;
}

void FolderKeyValueStore::watch()
{
    // Run this after rescan or write, since it goes by m_entries. QFileSystemWatcher drops a file
    // that was removed or replaced by a rename, as an atomic write does, so the paths have to be
    // added again each time.
    if (!m_watcher.directories().contains(m_folder) && QFileInfo::exists(m_folder))
        m_watcher.addPath(m_folder);
    QStringList files;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const QString path = pathFor(it.key());
        if (!m_watcher.files().contains(path))
            files << path;
    }
    if (!files.isEmpty())
        m_watcher.addPaths(files);
}

bool FolderKeyValueStore::rescan()
{
    QHash<QString, Entry> found;
    const QDir dir(m_folder);
    // System entries too (FIFOs, sockets, links to devices), so that what is refused is said.
    const QStringList names = dir.entryList({QStringLiteral("*") + suffix}, QDir::Files | QDir::System | QDir::Hidden);
    QHash<QString, QString> refused;
    for (const QString& name : names) {
        const QString key = name.left(name.size() - suffix.size());
        if (!isValidKey(key))
            continue;
        // Never a symbolic link, never a blocking open, never more than the limit.
        Result<QByteArray> bytes = RegularFile::read(dir.filePath(name), maxFileBytes, RegularFile::Links::Refuse);
        if (!bytes) {
            refused.insert(key, bytes.error().message);
            if (m_refused.value(key) != bytes.error().message)
                qCWarning(lcKvs).noquote() << "Read the key" << key << "as absent:" << bytes.error().message;
            continue;
        }
        Entry entry;
        // The bytes are kept even when the JSON turns out damaged, so a later repair or further
        // damage still counts as a change. The empty type then makes every getter treat the key as
        // absent.
        entry.fileBytes = std::move(bytes.value());
        // A damaged file reads as absent and stays as it is until the key is set.
        if (auto object = json::parseObject(entry.fileBytes)) {
            const QString type = object->value(QStringLiteral("type")).toString();
            const QJsonValue value = object->value(QStringLiteral("value"));
            const bool fits = (type == typeData && value.isString()) || (type == typeBool && value.isBool())
                || (type == typeStrings && value.isArray());
            if (fits) {
                entry.type = type;
                entry.value = value;
            }
        }
        found.insert(key, std::move(entry));
    }
    // Equal counts with each found key known and unchanged mean equal sets. From {a, b} to {a, c}
    // the counts match, but c is unknown, so the result is true.
    bool changed = found.size() != m_entries.size();
    if (!changed) {
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            const auto known = m_entries.constFind(it.key());
            if (known == m_entries.cend() || known->fileBytes != it->fileBytes) {
                changed = true;
                break;
            }
        }
    }
    m_entries = std::move(found);
    // Replaced as a whole, so a file that became readable and is refused again later gets logged
    // again.
    m_refused = std::move(refused);
    return changed;
}

const FolderKeyValueStore::Entry* FolderKeyValueStore::typed(const QString& key, const QString& type) const
{
    // A wrong type reads the same as a missing key. The pointer leads into m_entries and holds
    // only until that hash is next changed.
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend() || found->type != type)
        return nullptr;
    return &*found;
}

std::optional<QByteArray> FolderKeyValueStore::data(const QString& key) const
{
    const Entry* entry = typed(key, typeData);
    if (!entry)
        return std::nullopt;
    // Strict decoding: one stray character makes the value absent instead of giving shortened
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(entry->value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QStringList> FolderKeyValueStore::stringList(const QString& key) const
{
    const Entry* entry = typed(key, typeStrings);
    if (!entry)
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : entry->value.toArray()) {
        // One item that is not a string makes the whole list absent, so no caller gets a partial
        // list.
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

std::optional<bool> FolderKeyValueStore::boolean(const QString& key) const
{
    const Entry* entry = typed(key, typeBool);
    if (!entry)
        return std::nullopt;
    return entry->value.toBool();
}

bool FolderKeyValueStore::hasValue(const QString& key) const
{
    const auto found = m_entries.constFind(key);
    return found != m_entries.cend() && !found->type.isEmpty();
}

void FolderKeyValueStore::write(const QString& key, const QString& type, const QJsonValue& value)
{
    if (!isValidKey(key)) {
        qCWarning(lcKvs) << "Refused a key-value key that is not a plain name";
        return;
    }
    ensureFolder();
    QJsonObject object{{QStringLiteral("type"), type}, {QStringLiteral("value"), value}};
    const auto bytes = json::writeCompact(object);
    if (!bytes)
        return;
    // Sync tools copy every rewrite to every computer: the same bytes leave the file alone.
    const Result<QByteArray> held = RegularFile::read(pathFor(key), maxFileBytes, RegularFile::Links::Refuse);
    if (held && held.value() == *bytes) {
        // The file may have got these bytes from a sync before the watcher told us. Taking them
        // into the mirror keeps the next rescan from reporting them.
        m_entries.insert(key, Entry{*bytes, value, type});
        return;
    }
    QSaveFile file(pathFor(key));
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcKvs) << "Could not write the key" << key;
        return;
    }
    // Mode first, so the file never exists with another one.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(*bytes);
    // Known before the watcher hears of it, so our own write emits nothing.
    Entry entry{*bytes, value, type};
    const auto known = m_entries.constFind(key);
    // A copy, because the insert below overwrites the entry that the iterator points to.
    const std::optional<Entry> previous = known == m_entries.cend() ? std::nullopt : std::optional<Entry>(*known);
    m_entries.insert(key, entry);
    if (!file.commit()) {
        qCWarning(lcKvs) << "Could not write the key" << key;
        // The file still holds its old content, so the mirror goes back to it. With the new entry
        // left in place, getters would return a value that was not stored and the next rescan
        // would report a change.
        if (previous)
            m_entries.insert(key, *previous);
        else
            m_entries.remove(key);
        return;
    }
    watch();
}

void FolderKeyValueStore::setData(const QString& key, const QByteArray& value)
{
    write(key, typeData, QString::fromLatin1(value.toBase64()));
}

void FolderKeyValueStore::setStringList(const QString& key, const QStringList& value)
{
    write(key, typeStrings, QJsonArray::fromStringList(value));
}

void FolderKeyValueStore::setBoolean(const QString& key, bool value)
{
    write(key, typeBool, value);
}

void FolderKeyValueStore::remove(const QString& key)
{
    if (!isValidKey(key))
        return;
    // Out of the mirror before the file goes, so the rescan that the deletion sets off finds no
    // difference and emits nothing.
    m_entries.remove(key);
    m_watcher.removePath(pathFor(key));
    QFile::remove(pathFor(key));
}

void FolderKeyValueStore::synchronize()
{
    ensureFolder();
    // Does at once what the timer does after an event. The signal goes out before this returns, so
    // listeners connected directly have run by then.
    const bool changed = rescan();
    watch();
    if (changed)
        Q_EMIT changedExternally();
}

} // namespace tmk
