/*
 * Reads, writes, deletes and copies files on a server by running one ssh or scp process per call.
 * The ssh operations build a small shell command around the quoted path and pass through runSSH,
 * which adds the endpoint's arguments and environment and cleans the error output. They then turn
 * a non-zero exit into an SSHError, while copy hands the process result back for the caller to
 * judge.
 */
#include "plugs/servers/SSHRemote.h"

#include <QRegularExpression>

namespace tmk {

namespace {

constexpr double writeTimeout = 60;
constexpr double otherTimeout = 30;
// The underscores lie outside the standard base64 alphabet, so no file's content can look like
// this mark. snapshotCommand spells the same text out and must change with it.
const QString missingMark = QStringLiteral("__TMK_MISSING__");

QString trimmed(const QString& text) { return text.trimmed(); }

QCoro::Task<ProcessRunner::Result> runSSH(const SSHEndpoint& endpoint, const QString& command, std::optional<QByteArray> input,
    double timeout, qint64 cap, bool raw)
{
    const QStringList arguments = endpoint.commandArguments(command);
    ProcessRunner::Result result = co_await ProcessRunner::run(SSHEndpoint::sshProgram(), arguments, endpoint.environment,
        std::move(input), timeout, cap, ProcessRunner::OutputCallback(), raw);
    result.stderr = SSHRemote::withoutControlSocketNotice(result.stderr);
    co_return result;
}

} // namespace

QString SSHRemote::withoutControlSocketNotice(const QString& stderr)
{
    // Multiline mode lets ^ match at each line start, so the notice goes with its own line end and
    // the server's messages around it stay.
    static const QRegularExpression notice(QStringLiteral("^ControlSocket .* already exists, disabling multiplexing\\r?\\n?"),
        QRegularExpression::MultilineOption);
    if (!stderr.contains(QLatin1String("disabling multiplexing")))
        return stderr;
    QString text = stderr;
    text.remove(notice);
    return text;
}

QString SSHRemote::readCommand(const QString& path, qint64 maxBytes)
{
    // Asks for one byte more than wanted, which shows whether the file goes on. With maxBytes 100,
    // head sends up to 101 bytes and readFile's cap is 102; 101 received bytes mean truncated, and
    // 100 are kept.
    return QStringLiteral("head -c %1 -- %2").arg(maxBytes + 1).arg(shellQuoted(path));
}

QString SSHRemote::snapshotCommand(const QString& path)
{
    const QString q = shellQuoted(path);
    // The file comes in by redirection, so a path that starts with "-" is no option to base64. A
    // missing file still exits 0 and is known by the mark alone.
    return QStringLiteral("if [ -e ") + q + QStringLiteral(" ]; then base64 < ") + q
        + QStringLiteral(" | tr -d '\\n'; else echo __TMK_MISSING__; fi");
}

QCoro::Task<void> SSHRemote::writeFile(SSHEndpoint endpoint, QString path, QByteArray content)
{
    // The shell opens the path and cat fills it from ssh's input, so an existing file keeps its
    // owner and mode.
    const QString command = QStringLiteral("cat > ") + shellQuoted(path);
    const ProcessRunner::Result result = co_await runSSH(endpoint, command, std::move(content),
        writeTimeout, outputCap, false);
    if (result.exitCode != 0) {
        const QString error = trimmed(result.stderr);
        throw SSHError::failed(error.isEmpty() ? QStringLiteral("Could not write %1.").arg(path) : error);
    }
}

QCoro::Task<void> SSHRemote::removeFile(SSHEndpoint endpoint, QString path)
{
    // With -f a file that is already gone counts as removed.
    const QString command = QStringLiteral("rm -f -- ") + shellQuoted(path);
    const ProcessRunner::Result result = co_await runSSH(endpoint, command, std::nullopt,
        otherTimeout, outputCap, false);
    if (result.exitCode != 0)
        throw SSHError::failed(trimmed(result.stderr));
}

QCoro::Task<SSHRemote::ReadResult> SSHRemote::readFile(SSHEndpoint endpoint, QString path, qint64 maxBytes)
{
    // The cap lies above what head sends, so a cut is told by bytes and never by the cap.
    const qint64 cap = maxBytes + 2;
    const QString command = readCommand(path, maxBytes);
    const ProcessRunner::Result result = co_await runSSH(endpoint, command, std::nullopt, otherTimeout, cap, true);
    if (result.exitCode != 0) {
        const QString error = trimmed(result.stderr);
        throw SSHError::failed(error.isEmpty() ? QStringLiteral("Could not read %1.").arg(path) : error);
    }
    if (result.stdoutDropped)
        throw SSHError::failed(QStringLiteral("Could not read %1 whole: ssh sent more than %2 bytes.").arg(path).arg(cap));
    ReadResult read;
    read.truncated = result.stdoutBytes.size() > maxBytes;
    // The cut is made in bytes, so a character split by it decodes to a replacement character.
    read.text = QString::fromUtf8(read.truncated ? result.stdoutBytes.left(maxBytes) : result.stdoutBytes);
    co_return read;
}

QCoro::Task<std::optional<QString>> SSHRemote::snapshot(SSHEndpoint endpoint, QString path)
{
    const QString command = snapshotCommand(path);
    // 7,000,000 base64 characters stand for 5,250,000 bytes of file, the 5.25 MB of the message
    // below.
    const ProcessRunner::Result result = co_await runSSH(endpoint, command, std::nullopt, otherTimeout, snapshotLimit + 1, true);
    if (result.exitCode != 0)
        throw SSHError::failed(trimmed(result.stderr));
    if (result.stdoutDropped)
        throw SSHError::failed(QStringLiteral("%1 is larger than about 5.25 MB, too large to keep for undo.").arg(path));
    const QByteArray text = result.stdoutBytes.trimmed();
    if (text == missingMark.toLatin1())
        co_return std::nullopt;
    const auto unreadable = [&](const QString& reason) {
        return SSHError::failed(QStringLiteral("The old %1 could not be read whole for undo: %2").arg(path, reason));
    };
    // An unreadable file still exits 0 through the pipe; an empty copy would be written back.
    if (text.isEmpty() && !trimmed(result.stderr).isEmpty())
        throw unreadable(trimmed(result.stderr) + (trimmed(result.stderr).endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")));
    // Without the abort flag Qt would skip bad characters and accept a damaged copy. An empty file
    // passes and gives an empty string, which differs from none.
    if (QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors).decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw unreadable(QStringLiteral("the copy is not base64."));
    co_return QString::fromLatin1(text);
}

QStringList SSHRemote::copyArguments(const SSHEndpoint& endpoint, const QString& source, const QString& target)
{
    QStringList options = endpoint.options;
    // For scp "-p" means keeping file times, and the port is "-P". An alias endpoint has no such
    // word and stays unchanged.
    const qsizetype port = options.indexOf(QStringLiteral("-p"));
    if (port >= 0)
        options[port] = QStringLiteral("-P");
    return QStringList{QStringLiteral("-q")} + options + QStringList{source, target};
}

QCoro::Task<ProcessRunner::Result> SSHRemote::copy(SSHEndpoint endpoint, QString source, QString target, double timeout)
{
    const QStringList arguments = copyArguments(endpoint, source, target);
    ProcessRunner::Result result = co_await ProcessRunner::run(SSHEndpoint::scpProgram(), arguments, endpoint.environment,
        std::nullopt, timeout, outputCap);
    result.stderr = withoutControlSocketNotice(result.stderr);
    co_return result;
}

} // namespace tmk
