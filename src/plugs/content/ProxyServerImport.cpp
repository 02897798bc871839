/*
 * Turns the command entries of a desktop chat app's configuration into ProxyServer records, and
 * derives tool prefixes and the listing order. An import runs one way: the path is read into
 * bytes, the bytes are parsed as JSON, each usable entry becomes a record, and sortedByName puts
 * the records in order. A failure before the entries are reached gives an empty list, while a bad
 * entry costs only itself. Nothing is kept between calls.
 */
#include "plugs/content/ProxyServerImport.h"

#include "platform/AIAppPaths.h"
#include "platform/Json.h"
#include "platform/Words.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk::proxyservers {

namespace {

// The whole file when it is a regular file of at most maxConfigBytes; a FIFO or a device is never
// opened for reading in a way that could block.
std::optional<QByteArray> readSmallRegularFile(const QString& path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<QByteArray> bytes;
    // The check is made on the open descriptor, not the path, so the file that is measured is the
    // file that is read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxConfigBytes) {
        QByteArray data;
        data.resize(info.st_size);
        qint64 done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += n;
        }
        // A read error, or a file that shrank after fstat, leaves done short, and the result is
        // none rather than a truncated configuration.
        if (done == data.size())
            bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

std::optional<QStringList> stringList(const QJsonValue& value)
{
    // An absent key is not an array either, so it gives none; an empty array gives an empty list.
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QMap<QString, QString>> stringMap(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

} // namespace

QString toolPrefix(const ProxyServer& server)
{
    QString prefix = replaceNonWordCharacters(server.name.toLower(), QLatin1Char('_'));
    qsizetype start = 0;
    qsizetype end = prefix.size();
    while (start < end && prefix.at(start) == QLatin1Char('_'))
        ++start;
    // A prefix of underscores alone has already brought start up to end, so this loop does nothing
    // and the result is empty.
    while (end > start && prefix.at(end - 1) == QLatin1Char('_'))
        --end;
    return prefix.mid(start, end - start);
}

QList<ProxyServer> sortedByName(QList<ProxyServer> servers)
{
    // QString compares UTF-16 units, which puts astral characters before U+E000..U+FFFF.
    std::stable_sort(servers.begin(), servers.end(), [](const ProxyServer& a, const ProxyServer& b) {
        // Normalized copies serve only the comparison; the names stay as written, and names equal
        // after composition keep their incoming order.
        const QList<uint> left = a.name.normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> right = b.name.normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    return servers;
}

QList<ProxyServer> importFromDesktopConfig(const QString& path)
{
    const std::optional<QByteArray> bytes = readSmallRegularFile(path.isEmpty() ? AIAppPaths::claudeDesktopConfig() : path);
    if (!bytes)
        return {};
    const Result<QJsonObject> top = json::parseObject(*bytes);
    if (!top.ok() || !top.value().value(QStringLiteral("mcpServers")).isObject())
        return {};
    const QJsonObject entries = top.value().value(QStringLiteral("mcpServers")).toObject();

    QList<ProxyServer> servers;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key() == QLatin1String("tandemark"))
            continue;
        const QJsonObject entry = it.value().toObject();
        // toObject gives an empty object for any other value, so reading entry before this check
        // is harmless.
        if (!it.value().isObject() || !entry.value(QStringLiteral("command")).isString())
            continue;
        ProxyServer server;
        server.name = it.key();
        server.command = entry.value(QStringLiteral("command")).toString();
        // One element that is not a string drops the whole list: ["-p", 8080] imports the server
        // with no arguments. The same holds for env below.
        server.args = stringList(entry.value(QStringLiteral("args"))).value_or(QStringList());
        server.env = stringMap(entry.value(QStringLiteral("env"))).value_or(QMap<QString, QString>());
        server.tier = Tier::Dev;
        server.enabled = true;
        server.trustReadOnlyHints = false;
        servers.append(server);
    }
    return sortedByName(std::move(servers));
}

} // namespace tmk::proxyservers
