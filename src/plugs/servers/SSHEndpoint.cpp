/*
 * Turns a saved connection into the words and environment with which ssh and scp are run. make
 * checks the values first, then gathers the general options, the destination and what the login
 * method needs, and last calls itself for a jump host and folds that result into a ProxyCommand.
 * Passwords travel in environment variables that small askpass scripts print, while vault keys are
 * written to files under the private runtime folder. The configured programs and config file sit
 * behind one lock; the scripts, keys and control sockets live on disk and are shared between
 * endpoints.
 */
#include "plugs/servers/SSHEndpoint.h"

#include "platform/Json.h"
#include "platform/PlatformPaths.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "tools/ConnectionSecret.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

namespace {

// ssh binds "<folder>/<40 hex>.<16 random>" before it renames the socket, and a Unix socket
// name holds at most 107 bytes.
constexpr qsizetype maxControlFolderBytes = 49;

struct SharedSettings {
    std::mutex lock;
    SSHEndpoint::Settings settings;
};

SharedSettings& shared()
{
    static SharedSettings instance;
    return instance;
}

// Hands out a copy, so the lock is released before the caller uses the values.
SSHEndpoint::Settings currentSettings()
{
    SharedSettings& s = shared();
    std::lock_guard guard(s.lock);
    return s.settings;
}

// Drops only spaces and tabs: " bob " gives "bob", but a line break stays in place, so unsafeWord
// still refuses it.
QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t')))
        ++start;
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t')))
        --end;
    return text.mid(start, end - start);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
}

// A user or alias that ssh could read as an option, or that a shell line would split.
bool unsafeWord(const QString& word)
{
    if (word.startsWith(QLatin1Char('-')))
        return true;
    // An empty word passes, which a connection without a user name relies on.
    for (QChar c : word) {
        if (c.isSpace() || isControl(c))
            return true;
    }
    return false;
}

// Allows ASCII only, with ":", "[", "]" and "%" for IPv6 addresses and their zones. An empty host
// passes, so checkValues tests for that first.
bool unsafeHost(const QString& host)
{
    if (host.startsWith(QLatin1Char('-')))
        return true;
    for (QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-' || u == ':' || u == '%' || u == '[' || u == ']';
        if (!ok)
            return true;
    }
    return false;
}

void checkValues(const Connection& connection, bool usesAlias)
{
    const QString& name = connection.name;
    // With an alias, host and user name go unchecked because make leaves them out of the command
    // line.
    if (usesAlias) {
        if (unsafeWord(connection.sshConfigHost))
            throw SSHError::failed(QStringLiteral("%1 has an SSH alias that ssh can't use safely. Fix it in Tandemark > Connections.").arg(name));
        return;
    }
    if (connection.host.isEmpty())
        throw SSHError::failed(QStringLiteral("%1 has no host. Add one in Tandemark > Connections.").arg(name));
    if (unsafeHost(connection.host))
        throw SSHError::failed(QStringLiteral("%1 has a host name that ssh can't use safely. Fix it in Tandemark > Connections.").arg(name));
    if (unsafeWord(trimBlanks(connection.username)))
        throw SSHError::failed(QStringLiteral("%1 has a user name that ssh can't use safely. Fix it in Tandemark > Connections.").arg(name));
}

void addOption(QStringList& options, const QString& value)
{
    // Option and value are separate arguments, so a value with spaces, such as a ProxyCommand,
    // needs no quoting here.
    options << QStringLiteral("-o") << value;
}

// The file's bytes when it exists and can be read; none otherwise.
std::optional<QByteArray> readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Writes the file atomically with its mode set before it takes the name.
Result<void> writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{file.errorString()};
    // The mode is set before the first byte goes in. Any return before commit drops the temporary
    // file and leaves the old one as it was.
    if (!file.setPermissions(mode) || file.write(bytes) != bytes.size())
        return Failure{file.errorString()};
    if (!file.commit())
        return Failure{file.errorString()};
    return {};
}

// The caller must have checked keyID. The file is named after the key, so servers that share a key
// share one file.
QString writeKeyFile(const Connection& connection, const QString& key)
{
    const QString folder = SSHEndpoint::keyFolder();
    const QString path = folder + QLatin1Char('/') + json::uuidText(*connection.keyID);
    QByteArray text = key.toUtf8();
    // OpenSSH can reject a private key whose last line lacks its newline.
    if (!text.endsWith('\n'))
        text += '\n';
    // A missing file reads as none and so differs too. The chmod below runs even when nothing is
    // written, since ssh refuses a private key that others can read.
    if (readWhole(path) != text) {
        const Result<void> written = writeFile(path, text, QFile::ReadOwner | QFile::WriteOwner);
        if (!written)
            throw SSHError::failed(QStringLiteral("Could not write the key file of %1: %2").arg(connection.name, written.error().message));
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return path;
}

// The secret text of a lookup, when it is there, UTF-8 and not empty.
std::optional<QString> secretText(const SecretLookup& lookup)
{
    if (!lookup.isFound() || lookup.data.isEmpty())
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error, instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(lookup.data);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

// ssh expands % marks in a ProxyCommand before the shell sees it. The lone "%h:%p" is left for
// that, to become the target's address. Elsewhere % is doubled, so "%C" in the jump's ControlPath
// goes in as "%%C" and reaches the jump's own ssh as "%C"; a nested ProxyCommand gains one more
// doubling per level.
QString proxyWord(const QString& word)
{
    if (word == QLatin1String("%h:%p"))
        return word;
    QString doubled = word;
    doubled.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return shellQuoted(doubled);
}

} // namespace

void SSHEndpoint::configure(Settings settings)
{
    SharedSettings& s = shared();
    std::lock_guard guard(s.lock);
    s.settings = std::move(settings);
}

QString SSHEndpoint::sshProgram()
{
    const QString hook = currentSettings().sshProgram;
    return hook.isEmpty() ? QStringLiteral("/usr/bin/ssh") : hook;
}

QString SSHEndpoint::scpProgram()
{
    const QString hook = currentSettings().scpProgram;
    return hook.isEmpty() ? QStringLiteral("/usr/bin/scp") : hook;
}

// The connection is taken by value and so outlives a suspension; the store is a reference and must
// live until the task ends.
QCoro::Task<SSHEndpoint> SSHEndpoint::make(Connection connection, const Store& store, int depth)
{
    if (connection.kind != ConnectionKind::Ssh)
        throw SSHError::notSSH(connection.name);
    // SshConfig with an empty alias falls back to the host, user and port fields.
    const bool usesAlias = connection.auth == AuthMethod::SshConfig && !connection.sshConfigHost.isEmpty();
    checkValues(connection, usesAlias);

    SSHEndpoint endpoint;
    endpoint.label = connection.name;
    QStringList& options = endpoint.options;
    const QString configFile = currentSettings().configFile;
    if (!configFile.isEmpty())
        options << QStringLiteral("-F") << configFile;
    addOption(options, QStringLiteral("ConnectTimeout=10"));
    // Three unanswered probes 20 seconds apart end a dead connection after about 60 seconds.
    addOption(options, QStringLiteral("ServerAliveInterval=20"));
    addOption(options, QStringLiteral("ServerAliveCountMax=3"));
    // The key of an unknown host is stored without a question, but a changed key is still refused.
    addOption(options, QStringLiteral("StrictHostKeyChecking=accept-new"));
    addOption(options, QStringLiteral("LogLevel=ERROR"));
    // Without a usable folder the sharing options are left out and each run logs in by itself.
    if (const std::optional<QString> folder = controlDirectory()) {
        addOption(options, QStringLiteral("ControlMaster=auto"));
        addOption(options, QStringLiteral("ControlPath=") + *folder + QStringLiteral("/%C"));
        // The shared connection stays open for 600 idle seconds, so later runs in that time skip
        // the login.
        addOption(options, QStringLiteral("ControlPersist=600"));
    }

    if (usesAlias) {
        // User and port are left to the ssh config, hence no "-p" here.
        endpoint.destination = connection.sshConfigHost;
    } else {
        const QString user = trimBlanks(connection.username);
        endpoint.destination = user.isEmpty() ? connection.host : user + QLatin1Char('@') + connection.host;
        // A port below 1 means 22. "-p" must stay a word of its own, because
        // SSHRemote::copyArguments looks for it to make scp's "-P".
        options << QStringLiteral("-p") << QString::number(connection.port >= 1 ? connection.port : 22);
    }

    switch (connection.auth) {
    case AuthMethod::Password:
    case AuthMethod::VaultPassword: {
        std::optional<QString> secret;
        // Rethrown as SSHError, so that callers get a keyring failure in the same type as the
        // other failures here.
        try {
            secret = co_await connectionSecret(connection);
        } catch (const SecretUnavailable& e) {
            throw SSHError::failed(e.text());
        }
        if (!secret || secret->isEmpty())
            throw SSHError::missingPassword(connection.name);
        // Batch mode would switch off password questions, and askpass with them. One prompt is
        // enough, as the script would give the same answer again.
        addOption(options, QStringLiteral("BatchMode=no"));
        addOption(options, QStringLiteral("NumberOfPasswordPrompts=1"));
        addOption(options, QStringLiteral("PreferredAuthentications=password,keyboard-interactive"));
        endpoint.environment.insert(QStringLiteral("SSH_ASKPASS"), askpassScript(store.dataFolder(), depth));
        // "force" makes ssh ask the script even when a terminal is there or no display is set.
        endpoint.environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        endpoint.environment.insert(secretVariable(depth), *secret);
        break;
    }
    case AuthMethod::VaultKey: {
        if (!connection.keyID)
            throw SSHError::missingKey(connection.name);
        const QString account = Keychain::vaultAccount(*connection.keyID);
        const SecretLookup lookup = co_await Keychain::lookup(account);
        // A keyring that can't be read is told apart from a key that isn't there, since only the
        // second is mended by picking a key.
        if (lookup.isError())
            throw SSHError::failed(QStringLiteral("Could not read the key of %1 from your keyring.").arg(connection.name));
        const std::optional<QString> key = secretText(lookup);
        if (!key)
            throw SSHError::missingKey(connection.name);
        options << QStringLiteral("-i") << writeKeyFile(connection, *key);
        // Keeps ssh from offering the agent's other keys, which could use up the server's allowed
        // attempts. Batch mode then makes a key that needs a passphrase fail instead of waiting
        // for an answer.
        addOption(options, QStringLiteral("IdentitiesOnly=yes"));
        addOption(options, QStringLiteral("BatchMode=yes"));
        break;
    }
    case AuthMethod::SshConfig:
    case AuthMethod::None:
        addOption(options, QStringLiteral("BatchMode=yes"));
        break;
    }

    // Depths run from 0 to 3, so a chain has at most three jumps. The id check stops a server that
    // names itself; a longer ring, such as A via B via A, is ended by the depth.
    if (connection.viaSSH && depth < 3) {
        const std::optional<Connection> hop = store.connection(connection.viaSSH);
        if (hop && hop->id != connection.id) {
            const SSHEndpoint jump = co_await make(*hop, store, depth + 1);
            QStringList words;
            // A password jump gets its own askpass, which prints its own variable: the target's
            // SSH_ASKPASS would hand it the target's password.
            if (jump.environment.contains(secretVariable(depth + 1)))
                words << QStringLiteral("env") << QStringLiteral("SSH_ASKPASS=") + askpassScript(store.dataFolder(), depth + 1);
            // "-W" makes the jump's ssh pass its input and output straight to the target's host
            // and port.
            words << QStringLiteral("ssh") << jump.options << QStringLiteral("-W") << QStringLiteral("%h:%p") << jump.destination;
            QStringList quoted;
            // ssh hands the ProxyCommand to a shell, so each word is quoted singly before they are
            // joined.
            for (const QString& word : std::as_const(words))
                quoted << proxyWord(word);
            addOption(options, QStringLiteral("ProxyCommand=") + quoted.join(QLatin1Char(' ')));
            // The jump's ssh inherits its environment from the target's ssh, so its variables must
            // be here as well. The target's own values win; two password logins end up with
            // TANDEMARK_SSH_SECRET and TANDEMARK_SSH_SECRET_1 side by side.
            for (auto it = jump.environment.cbegin(); it != jump.environment.cend(); ++it) {
                if (!endpoint.environment.contains(it.key()))
                    endpoint.environment.insert(it.key(), it.value());
            }
        }
    }
    co_return endpoint;
}

std::optional<QString> SSHEndpoint::controlDirectory()
{
    const Result<QString> runtime = PlatformPaths::runtimeFolder();
    if (!runtime)
        return std::nullopt;
    const QString folder = *runtime + QStringLiteral("/ssh");
    const QByteArray path = QFile::encodeName(folder);
    // 49 bytes of folder, a slash, 40 hex digits, a dot and 16 random characters make exactly 107.
    if (path.size() > maxControlFolderBytes)
        return std::nullopt;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat status {};
    // lstat doesn't follow a symbolic link, so a link in the folder's place is refused, as is a
    // folder of another user.
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return std::nullopt;
    if ((status.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return std::nullopt;
    return folder;
}

QByteArray SSHEndpoint::askpassText(int depth)
{
    // For depth 1 the second line is: printf '%s\n' "$TANDEMARK_SSH_SECRET_1". The file holds only
    // the variable's name, and printf passes backslashes in the password through unchanged.
    return QByteArrayLiteral("#!/bin/sh\nprintf '%s\\n' \"$") + secretVariable(depth).toUtf8() + QByteArrayLiteral("\"\n");
}

QString SSHEndpoint::secretVariable(int depth)
{
    return depth == 0 ? QStringLiteral("TANDEMARK_SSH_SECRET") : QStringLiteral("TANDEMARK_SSH_SECRET_%1").arg(depth);
}

QString SSHEndpoint::askpassScript(const QString& dataFolder, int depth)
{
    const QString folder = dataFolder + QStringLiteral("/bin");
    (void)PlatformPaths::makeFolder(folder);
    // One script per depth, as the variable's name is written into its text.
    const QString path = folder + (depth == 0 ? QStringLiteral("/askpass") : QStringLiteral("/askpass%1").arg(depth));
    const QByteArray text = askpassText(depth);
    if (readWhole(path) != text)
        (void)writeFile(path, text, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

QString SSHEndpoint::keyFolder()
{
    // Never a shared folder: without a private runtime folder no key file can be written.
    const Result<QString> runtime = PlatformPaths::runtimeFolder();
    if (!runtime)
        return QString();
    const QString folder = *runtime + QStringLiteral("/Keys");
    (void)PlatformPaths::makeFolder(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

void SSHEndpoint::emptyKeyFolder()
{
    const QString path = keyFolder();
    // This return matters: QDir takes an empty path as the current folder, whose files would then
    // be deleted.
    if (path.isEmpty())
        return;
    QDir folder(path);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
}

QStringList SSHEndpoint::commandArguments(const QString& command) const
{
    QStringList arguments = options;
    // "--" ends ssh's own options, so a command that starts with "-" isn't read as one.
    arguments << destination << QStringLiteral("--") << command;
    return arguments;
}

void removeSSHKeyFolder()
{
    // Asks for the runtime folder directly, because keyFolder would first create what is to be
    // deleted.
    const Result<QString> runtime = PlatformPaths::runtimeFolder();
    if (!runtime)
        return;
    QDir(*runtime + QStringLiteral("/Keys")).removeRecursively();
}

QString shellQuoted(const QString& word)
{
    // An empty word has to become '' or it would vanish from the command line.
    bool plain = !word.isEmpty();
    for (QChar c : word) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '@' || u == '%' || u == '+' || u == '=' || u == ':' || u == ',' || u == '.' || u == '/' || u == '-';
        if (!ok) {
            plain = false;
            break;
        }
    }
    if (plain)
        return word;
    QString inner = word;
    // Closes the quote, adds an escaped one and opens it again: it's becomes 'it'\''s'.
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace tmk
