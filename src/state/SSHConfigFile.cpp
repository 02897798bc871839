/*
 * Collects named hosts from an SSH configuration and its includes, then saves the new ones as
 * connections. load() starts parse() at depth 0, and parse() calls itself for each included file,
 * sharing one result list and one set of aliases across the files. Hosts of the current Host line
 * wait in a Block until its settings are read, then move to the result, where the first use of an
 * alias wins; reading order therefore decides which host is kept. importHosts() compares that list
 * with the saved SSH connections before it changes the Store.
 */
#include "state/SSHConfigFile.h"

#include "platform/RegularFile.h"
#include "state/OutsideRecord.h"
#include "state/Store.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcSshConfig, "tmk.sshconfig")

// Configuration files are small; a larger file is not one, and is not read whole.
constexpr qint64 maxConfigBytes = 1'000'000;

bool isBlank(QChar c)
{
    // ssh itself counts a carriage return as white space, so CRLF files read the same.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// The returned view points into the caller's text, which must outlive it.
QStringView trimBlanks(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// Runs of spaces or tabs give no empty patterns: "web  db" becomes "web" and "db".
QStringList splitPatterns(QStringView value)
{
    QStringList patterns;
    QString current;
    for (QChar c : value) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (!current.isEmpty())
                patterns << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        patterns << current;
    return patterns;
}

// None when the file cannot be read or is not valid UTF-8, so a file with one bad byte is skipped
// whole. Stateless makes a sequence cut off at the end of the file count as an error too.
std::optional<QString> readUtf8(const QString& path)
{
    Result<QByteArray> bytes = RegularFile::read(path, maxConfigBytes);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes.value());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// "*" stands for any run of characters, a leading dot included; everything else for itself.
bool globMatches(const QString& pattern, const QString& name)
{
    // The pieces between stars are escaped and joined with ".*", and the whole name must match:
    // "conf*.d" becomes "conf.*\.d", which takes "conf1.d" but not "conf1.d.bak".
    QStringList parts;
    for (const QString& part : pattern.split(QLatin1Char('*')))
        parts << QRegularExpression::escape(part);
    const QRegularExpression re(QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))),
                                QRegularExpression::DotMatchesEverythingOption);
    return re.match(name).hasMatch();
}

// The hosts of the Host line being read, held back because HostName and User come on later lines.
struct Block {
    QList<SSHConfigFile::Host> hosts;

    void end(QSet<QString>& taken, QList<SSHConfigFile::Host>& result)
    {
        for (const SSHConfigFile::Host& host : hosts) {
            // An alias listed earlier, in this file or another, keeps its first host; the later
            // one is dropped whole, not merged.
            if (taken.contains(host.alias))
                continue;
            taken.insert(host.alias);
            result.append(host);
        }
        // Emptied so that settings after the block's end reach no host and a second end() adds
        // nothing.
        hosts.clear();
    }
};

} // namespace

// Hashes the same three fields that the defaulted operator== compares, so equal hosts hash alike.
size_t qHash(const SSHConfigFile::Host& host, size_t seed)
{
    return qHashMulti(seed, host.alias, host.hostName, host.user);
}

// A host name of "db1" gives "Imported from ~/.ssh/config (db1)"; without one there is no note.
QString SSHConfigFile::importNote(const QString& hostName)
{
    if (hostName.isEmpty())
        return {};
    return QStringLiteral("Imported from ~/.ssh/config (") + hostName + QLatin1Char(')');
}

QList<SSHConfigFile::Host> SSHConfigFile::load(const QString& home)
{
    // The same base is handed down to parse(), so "~" and relative includes resolve against the
    // folder that the first file came from.
    const QString base = home.isEmpty() ? QDir::homePath() : home;
    QSet<QString> taken;
    QList<Host> result;
    parse(base + QStringLiteral("/.ssh/config"), 0, taken, result, base);
    return result;
}

void SSHConfigFile::parse(const QString& file, int depth, QSet<QString>& taken, QList<Host>& result, const QString& home)
{
    // The first file has depth 0, so includes are read at depths 1, 2 and 3. This also ends the
    // recursion when files include each other.
    if (depth > 3)
        return;
    const std::optional<QString> text = readUtf8(file);
    if (!text)
        return;

    // HostName and User apply to each host waiting here: "Host a b" followed by "User deploy"
    // gives both that user. Before the first Host line and after a Match line it is empty, so such
    // settings change nothing.
    Block pending;
    for (QStringView rawLine : QStringView(*text).split(QLatin1Char('\n'))) {
        const QStringView line = trimBlanks(rawLine);
        if (line.isEmpty() || line.front() == QLatin1Char('#'))
            continue;

        // The keyword ends at a space, a tab or "=", and one "=" with blanks around it may stand
        // before the value. In "User = deploy" the keyword ends at 4, the "=" is at 5 and the
        // value starts at 7; "User deploy" and "User=deploy" read the same.
        qsizetype at = 0;
        while (at < line.size() && line[at] != QLatin1Char(' ') && line[at] != QLatin1Char('\t')
               && line[at] != QLatin1Char('='))
            ++at;
        const QString keyword = line.left(at).toString().toLower();
        while (at < line.size() && isBlank(line[at]))
            ++at;
        if (at < line.size() && line[at] == QLatin1Char('=')) {
            ++at;
            while (at < line.size() && isBlank(line[at]))
                ++at;
        }
        const QStringView value = trimBlanks(line.mid(at));
        if (value.isEmpty())
            continue;

        if (keyword == QLatin1String("host")) {
            pending.end(taken, result);
            for (const QString& pattern : splitPatterns(value)) {
                // A wildcard or a negated pattern names no single host: "Host web *.lan !old" adds
                // only "web".
                if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))
                    || pattern.startsWith(QLatin1Char('!')))
                    continue;
                pending.hosts.append(Host{pattern, {}, {}});
            }
        } else if (keyword == QLatin1String("match")) {
            // The settings below a Match line are conditional, so they must not reach the hosts of
            // the Host line above it.
            pending.end(taken, result);
        } else if (keyword == QLatin1String("hostname")) {
            for (Host& host : pending.hosts)
                host.hostName = value.toString();
        } else if (keyword == QLatin1String("user")) {
            for (Host& host : pending.hosts)
                host.user = value.toString();
        } else if (keyword == QLatin1String("include")) {
            // Ended before the included files are read, so that hosts declared above the Include
            // come first in the result and win over the same alias inside it.
            pending.end(taken, result);
            for (const QString& pattern : splitPatterns(value)) {
                QString path;
                if (pattern.startsWith(QLatin1Char('~')))
                    path = home + pattern.mid(1);
                else if (pattern.startsWith(QLatin1Char('/')))
                    path = pattern;
                else
                    path = home + QStringLiteral("/.ssh/") + pattern;
                const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
                const QString last = path.mid(slash + 1);
                // Without a star in its last part the path is taken as one file; if it cannot be
                // read, parse() returns without adding anything.
                if (!last.contains(QLatin1Char('*'))) {
                    parse(path, depth + 1, taken, result, home);
                    continue;
                }
                // For a path such as "/conf*" the slash is at 0 and the part before it is empty,
                // so the root folder is named outright.
                const QDir folder(slash > 0 ? path.left(slash) : QStringLiteral("/"));
                QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::NoSort);
                // The folder is listed unsorted; sorting here fixes the order of the files, and
                // with it which file wins a shared alias.
                std::sort(names.begin(), names.end());
                for (const QString& name : names)
                    if (globMatches(last, name))
                        parse(folder.filePath(name), depth + 1, taken, result, home);
            }
        }
    }
    // The last block has no following Host, Match or Include line to end it.
    pending.end(taken, result);
}

int SSHConfigFile::importHosts(Store& store, const QString& home)
{
    // Only SSH connections count, by the alias they were saved with, so a host with the same name
    // as another kind of connection is still imported.
    QSet<QString> saved;
    for (const Connection& c : store.connections())
        if (c.kind == ConnectionKind::Ssh)
            saved.insert(c.sshConfigHost.toLower());
    const QList<Host> hosts = load(home);
    // Returns before the Store is asked to change anything.
    if (hosts.isEmpty())
        return 0;
    int added = 0;
    // One state file write and one push for the whole import, not one per host.
    store.changeTogether([&] {
        for (const Host& host : hosts) {
            if (saved.contains(host.alias.toLower()))
                continue;
            Connection connection = Connection::make(host.alias, ConnectionKind::Ssh);
            connection.auth = AuthMethod::SshConfig;
            connection.sshConfigHost = host.alias;
            // The alias in sshConfigHost identifies the host, so the host field stays empty; the
            // HostName that was read goes only into the note.
            connection.host.clear();
            connection.username = host.user;
            connection.notes = importNote(host.hostName);
            // Checked on the finished connection, before it is stored. The log names the field but
            // not its value, and the host is not counted in the result.
            if (const QString field = optionLikeField(connection); !field.isEmpty()) {
                qCInfo(lcSshConfig) << "Left out a host whose" << field << "begins with \"-\"";
                continue;
            }
            store.upsertConnection(std::move(connection));
            ++added;
        }
    });
    return added;
}

} // namespace tmk
