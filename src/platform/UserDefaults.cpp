/*
 * Keeps settings as one JSON object in memory, backed by a file. Construction loads the file; the
 * typed readers then answer from memory alone, while set and remove build a changed copy and hand
 * it to save. Memory takes over the copy only after the file is committed, so a failed write
 * leaves the earlier values in force. A file that exists but can't be read or parsed sets a flag,
 * and the next save moves it aside before writing.
 */
#include "platform/UserDefaults.h"

#include "platform/Json.h"
#include "platform/PlatformPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cmath>
#include <sys/stat.h>

namespace tmk {

Q_LOGGING_CATEGORY(lcDefaults, "tmk.defaults")

namespace {

// A double holds 2^63 exactly but not the largest qint64, 2^63 - 1, so the range test uses this as
// an exclusive upper bound.
constexpr double kInt64Bound = 9223372036854775808.0; // 2^63

} // namespace

UserDefaults& UserDefaults::shared()
{
    static UserDefaults instance([] {
        const Result<QString> folder = PlatformPaths::configFolder();
        if (!folder)
            qCWarning(lcDefaults) << folder.error().message;
        return folder.valueOr({}) + QStringLiteral("/defaults.json");
    }());
    return instance;
}

UserDefaults::UserDefaults(QString filePath) : m_path(std::move(filePath))
{
    load();
}

void UserDefaults::load()
{
    QFile file(m_path);
    // No file yet is the normal first run: the values stay empty and the file does not count as
    // unreadable.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults) << "Cannot read" << m_path << file.errorString();
        m_unreadable = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcDefaults) << "Cannot read" << m_path << file.errorString();
        m_unreadable = true;
        return;
    }
    Result<QJsonObject> parsed = json::parseObject(bytes);
    if (!parsed) {
        qCWarning(lcDefaults) << "Cannot parse" << m_path << parsed.error().message;
        // The values stay empty here, so every reader reports absent until something is set.
        m_unreadable = true;
        return;
    }
    m_values = std::move(parsed).value();
}

QJsonValue UserDefaults::value(const QString& key) const
{
    return m_values.value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const QJsonValue v = value(key);
    if (json::isInteger(v))
        return v.toInteger();
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Checked before the cast, because converting an out-of-range double to qint64 is undefined.
    // 2.5 fails the first test, as does NaN, which differs from itself; -2^63 passes and 2^63 does
    // not.
    if (d != std::trunc(d) || d < -kInt64Bound || d >= kInt64Bound)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> UserDefaults::number(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> UserDefaults::text(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QJsonArray> UserDefaults::list(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

std::optional<QJsonObject> UserDefaults::dictionary(const QString& key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

Result<void> UserDefaults::set(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        return remove(key);
    // An equal value costs no disk write.
    if (m_values.contains(key) && m_values.value(key) == value && !m_unreadable)
        return {};
    QJsonObject next = m_values;
    next.insert(key, value);
    return save(next);
}

Result<void> UserDefaults::remove(const QString& key)
{
    // With an unreadable file, a key missing from memory says nothing about the disk, so the save
    // goes ahead and sets that file aside.
    if (!m_values.contains(key) && !m_unreadable)
        return {};
    QJsonObject next = m_values;
    next.remove(key);
    return save(next);
}

Result<void> UserDefaults::setAsideUnreadable()
{
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    if (!QFileInfo::exists(m_path) && !QFileInfo(m_path).isSymLink()) {
        m_unreadable = false;
        return {};
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
    const QString base = m_path + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    // Two moves within one second share a stamp; rename would replace the earlier copy, so the
    // second gets "-2", the third "-3".
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    // rename(2) moves folders and links too, whatever stood where the file should be.
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(QStringLiteral("Could not set aside the unreadable settings file %1.").arg(m_path));
    qCWarning(lcDefaults) << "Set aside unreadable" << m_path << "as" << target;
    m_unreadable = false;
    return {};
}

Result<void> UserDefaults::save(const QJsonObject& next)
{
    // Serialised first, so a value that can't be written fails before anything on disk changes.
    const std::optional<QByteArray> bytes = json::write(next, {json::Style::Pretty, json::Slash::Plain});
    if (!bytes)
        return fail(QStringLiteral("The setting cannot be written as JSON."));
    const QString folder = QFileInfo(m_path).absolutePath();
    if (Result<void> made = PlatformPaths::makeFolder(folder); !made)
        return made;
    // What could not be read is kept, never overwritten.
    if (m_unreadable) {
        if (Result<void> moved = setAsideUnreadable(); !moved)
            return moved;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Could not write the settings file %1: %2").arg(m_path, file.errorString()));
    // The mode is narrowed to the owner while the file is still empty, before any setting is
    // written to it.
    if (fchmod(file.handle(), 0600) != 0) {
        file.cancelWriting();
        return fail(QStringLiteral("Could not protect the settings file %1.").arg(m_path));
    }
    file.write(*bytes);
    file.write("\n");
    // commit also reports errors from the writes above, and only on success does the new file take
    // the old one's place.
    if (!file.commit())
        return fail(QStringLiteral("Could not write the settings file %1: %2").arg(m_path, file.errorString()));
    m_values = next;
    return {};
}

} // namespace tmk
