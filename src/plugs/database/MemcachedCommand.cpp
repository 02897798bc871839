/*
 * Checks a typed Memcached command and turns it into the exact line to send, with its risk, reason
 * and key. MemcachedCommand::make cleans the words, rebuilds storage commands with a computed byte
 * count, and only then calls classifyMemcachedCommand, so the risk describes the final line. The
 * verb lists are compared with lowercased verbs.
 */
#include "plugs/database/MemcachedCommand.h"

#include "tools/ToolError.h"

namespace tmk {

const QStringList& memcachedReadVerbs()
{
    // gat and gats are listed here, yet classifyMemcachedCommand reports them as Write before it
    // consults this list, because they also set a new expiry time.
    static const QStringList verbs{"get", "gets", "gat", "gats", "stats", "version", "mg", "me"};
    return verbs;
}

const QStringList& memcachedDestructiveVerbs()
{
    static const QStringList verbs{"flush_all", "shutdown", "verbosity"};
    return verbs;
}

const QStringList& memcachedStorageVerbs()
{
    static const QStringList verbs{"set", "add", "replace", "append", "prepend"};
    return verbs;
}

namespace {

QStringList blankSeparated(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

Risk classifyMemcachedCommand(const QString& command)
{
    const QStringList words = blankSeparated(command);
    // An empty command, like an unknown verb further down, counts as Write, so nothing
    // unrecognised passes as a read.
    if (words.isEmpty())
        return Risk::Write;
    const QString verb = words.first().toLower();
    if (memcachedDestructiveVerbs().contains(verb))
        return Risk::Destructive;
    if (verb == QLatin1String("gat") || verb == QLatin1String("gats"))
        return Risk::Write;
    // Flags start at the third word, so a key such as "Name" isn't mistaken for one: "mg Name v"
    // is Read, "mg Name v N30" is Write.
    if (verb == QLatin1String("mg")) {
        // mg <key> <flags>*: N autovivifies the item, T touches it.
        for (qsizetype i = 2; i < words.size(); ++i) {
            if (words.at(i).startsWith(QLatin1Char('N')) || words.at(i).startsWith(QLatin1Char('T')))
                return Risk::Write;
        }
        return Risk::Read;
    }
    return memcachedReadVerbs().contains(verb) ? Risk::Read : Risk::Write;
}

QString MemcachedCommand::storageUsageText(const QString& verb)
{
    return QStringLiteral("Use \"%1 <key> [seconds]\" and pass the value separately.").arg(verb);
}

MemcachedCommand MemcachedCommand::make(const QString& command, std::optional<QString> value)
{
    // A line end would start a second command that the risk above never saw.
    for (const QChar c : command) {
        // Only the command is checked. A value may contain line ends, since its size is announced
        // beforehand.
        if (c.category() == QChar::Other_Control)
            throw ToolError::invalid(controlCharacterText);
    }
    QStringList words = blankSeparated(command);
    if (words.isEmpty())
        throw ToolError::missing(QStringLiteral("command"));
    // A server that doesn't answer leaves the call to time out after the change was made.
    if (words.size() > 1 && words.last() == QLatin1String("noreply"))
        words.removeLast();

    MemcachedCommand out;
    out.verb = words.first().toLower();
    out.line = words.join(QLatin1Char(' '));
    out.storage = memcachedStorageVerbs().contains(out.verb);
    if (out.storage) {
        // A missing value is refused, but an empty one is accepted and announced as 0 bytes.
        if (words.size() < 2 || !value)
            throw ToolError::invalid(storageUsageText(out.verb));
        const QString exptime = words.size() >= 3 ? words.at(2) : QStringLiteral("0");
        // The size counts UTF-8 bytes, not characters: "set a 60" with the value "hé" becomes "set
        // a 0 60 3". Flags are always 0, and words after the seconds are dropped.
        out.line = QStringLiteral("%1 %2 0 %3 %4").arg(out.verb, words.at(1), exptime).arg(value->toUtf8().size());
        out.value = std::move(value);
    }
    out.risk = classifyMemcachedCommand(out.line);
    const bool expiryFirst = out.verb == QLatin1String("gat") || out.verb == QLatin1String("gats");
    // The expiry time comes before the key in gat and gats, so "gat 60 a" and "get a" both give
    // the key "a". With several keys only the first is kept.
    const qsizetype keyIndex = expiryFirst ? 2 : 1;
    if (out.verb != QLatin1String("stats") && words.size() > keyIndex)
        out.key = words.at(keyIndex);
    switch (out.risk) {
    case Risk::Read:
        out.reason = QStringLiteral("Reads only");
        break;
    case Risk::Destructive:
        out.reason = QStringLiteral("Removes every key");
        break;
    case Risk::Write:
        out.reason = QStringLiteral("Changes a key");
        break;
    }
    return out;
}

} // namespace tmk
