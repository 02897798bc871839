/*
 * Runs commands and moves files on saved SSH servers in two stages. prepare checks the arguments,
 * settles which server or servers are meant, and fills a Prepared with a risk, a reason and
 * callbacks for preview, snapshot and run; the work on the server happens only when those
 * callbacks are called. The callbacks capture this, so the plug must outlive each Prepared it
 * hands out. File changes rely on a snapshot taken before the run: the record comes back through
 * context.undo, is used by putBack when the change fails, and can later be passed to undo.
 * SSHError is mostly turned into ToolError on the way out.
 */
#include "plugs/servers/ServersPlug.h"

#include "platform/Graphemes.h"
#include "plugs/servers/CommandOutput.h"
#include "plugs/servers/SSHRemote.h"
#include "safety/ShellCommandRisk.h"
#include "state/Store.h"
#include "state/Tier.h"
#include "tools/ActivityFrames.h"
#include "tools/ResolveConnection.h"
#include "tools/ToolArgs.h"
#include "tools/UndoTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <memory>

namespace tmk {

namespace {

// The number in this text is typed by hand, while the cut itself uses singleTail, so the two have
// to be changed together.
const QString kCutMark = QStringLiteral("\u2026(first part cut, showing the last 30000 characters)\n");
const QString kContinues = QStringLiteral("\n\u2026(file continues; ask for more with max_bytes)");
const QString kNoUndoNote = QStringLiteral("Commands can't be undone automatically.");
// Matched as plain text prefixes by writeRisk. "/lib" has no closing slash, so it also covers
// /lib64/ and every other absolute path that starts with those letters.
const QStringList kSystemPrefixes{"/etc/", "/boot/", "/usr/", "/bin/", "/sbin/", "/lib", "/var/lib/"};
// ssh exits with 255 for its own failures, but a remote command can return 255 as well. runCommand
// reports a failed connection only when one of these phrases, in this exact case, is in the text
// too.
const QStringList kConnectMarkers{"Permission denied", "Could not resolve", "Connection refused", "timed out"};
// Limits both sides of the write preview: it counts bytes when the old file is read and graphemes
// when the new content is shortened.
constexpr qint64 kPreviewBytes = 200'000;

ToolSpec spec(QString name, QString title, QString summary, QJsonObject properties, QStringList required, bool readOnly, bool hot)
{
    ToolSpec s;
    s.name = std::move(name);
    s.title = std::move(title);
    s.summary = std::move(summary);
    s.properties = std::move(properties);
    s.required = std::move(required);
    s.readOnly = readOnly;
    s.hot = hot;
    s.plug = QStringLiteral("servers");
    return s;
}

// Gives a number of seconds from 1 to 1800, whatever was sent. Absent or null gives 60, 5000 gives
// 1800, and 0.5 gives 1.
double timeoutFrom(const QJsonObject& args)
{
    const QJsonValue value = args.value(QStringLiteral("timeout_seconds"));
    if (value.isUndefined() || value.isNull())
        return 60;
    double seconds = 0;
    if (value.isDouble())
        seconds = value.toDouble();
    else if (const std::optional<QString> text = ToolArgs::string(QStringLiteral("timeout_seconds"), args)) {
        // Text that is no number becomes 0, which the last line raises to 1 second instead of
        // using the default of 60.
        bool ok = false;
        seconds = text->toDouble(&ok);
        if (!ok)
            seconds = 0;
    }
    // Written as "greater than 1" so that NaN, which fails every comparison, ends at 1 too.
    return seconds > 1 ? std::min(seconds, 1800.0) : 1;
}

// Closing slashes go first, or the last section would be empty: "/var/log/" becomes "/var/log" and
// gives "log". A lone "/" is kept by the size test and gives an empty string, which the download
// branch in prepare refuses.
QString lastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.section(QLatin1Char('/'), -1);
}

QString withHome(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the test so that a sibling folder does not match: with the home
    // /home/dev, the path /home/dev2/a stays as it is, while /home/dev/a becomes ~/a.
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

ApprovalPreview summaryPreview(const QString& summary, std::optional<QString> note = std::nullopt)
{
    ApprovalPreview preview;
    preview.summary = summary;
    preview.note = std::move(note);
    return preview;
}

// Orders tiers so that the strictest server of a group can be found. Any tier other than Prod and
// Staging ranks lowest, including one added later.
int tierRank(Tier tier) { return tier == Tier::Prod ? 2 : tier == Tier::Staging ? 1 : 0; }

ToolError toolError(const SSHError& e) { return ToolError::failed(e.description()); }

} // namespace

// Both options may be left empty. Later code calls m_guard and m_condenser without testing for
// null, so it depends on the fallbacks chosen here.
ServersPlug::ServersPlug(Store& store, Options options)
    : m_store(store)
    , m_guard(options.guard ? std::move(options.guard) : FilePathGuard::closed())
    , m_condenser(options.condenser ? std::move(options.condenser) : OutputCondenser::unchanged())
{
    SSHEndpoint::emptyKeyFolder();
}

// The names here must match the strings compared in prepare, and the property names must match the
// keys it reads. The limits are repeated too: 1 to 1800 seconds is enforced again by timeoutFrom,
// and 1 to 5000000 bytes by the clamp for ssh_read_file, so a change to one needs the other.
QList<ToolSpec> ServersPlug::tools() const
{
    const QString which = QStringLiteral("Which server.");
    // One string or an array of strings. selectServers accepts both forms and also splits each
    // string at commas.
    QJsonObject targets{{QStringLiteral("description"),
                         QStringLiteral("Server names, or a selector like \"tag:web\", \"env:staging\", \"region:eu\", \"all\".")},
                        {QStringLiteral("oneOf"),
                         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}},
                                    QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                {QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}}}}}};
    return {
        spec(QStringLiteral("ssh_exec"), QStringLiteral("Run a command on a server"),
             QStringLiteral("Run a shell command on a saved SSH server and return its output and exit code. Name the server loosely "
                            "(\"web-1\", \"us prod\", \"bastion\"). Read-only commands run straight away; anything that changes the "
                            "server may need the user's approval. Output streams live into Tandemark's monitor."),
             QJsonObject{{QStringLiteral("target"), ToolSpec::stringProperty(QStringLiteral("Which server: name, alias, region or tag."))},
                         {QStringLiteral("command"), ToolSpec::stringProperty(QStringLiteral("The shell command to run (bash/sh syntax)."))},
                         {QStringLiteral("timeout_seconds"),
                          ToolSpec::integerProperty(QStringLiteral("Stop after this many seconds. Default 60, at most 1800."), 1, 1800)},
                         {QStringLiteral("focus"), OutputCondenser::focusProperty()}},
             {QStringLiteral("target"), QStringLiteral("command")}, false, true),
        spec(QStringLiteral("ssh_exec_many"), QStringLiteral("Run a command on several servers"),
             QStringLiteral("Run the same shell command on several saved servers at once and get each server's output. Pick servers by "
                            "name, by \"tag:web\", \"env:prod\", \"region:us\" or \"all\"."),
             QJsonObject{{QStringLiteral("targets"), targets},
                         {QStringLiteral("command"), ToolSpec::stringProperty(QStringLiteral("The shell command to run on each server."))},
                         {QStringLiteral("timeout_seconds"), ToolSpec::integerProperty(QStringLiteral("Per server. Default 60."), 1, 1800)}},
             {QStringLiteral("targets"), QStringLiteral("command")}, false, false),
        spec(QStringLiteral("ssh_upload"), QStringLiteral("Copy a file to a server"),
             QStringLiteral("Copy a file from this computer (inside the folders the user allows) to a saved server. The old remote file "
                            "is kept for undo."),
             QJsonObject{{QStringLiteral("target"), ToolSpec::stringProperty(which)},
                         {QStringLiteral("local_path"), ToolSpec::stringProperty(QStringLiteral("File on this computer."))},
                         {QStringLiteral("remote_path"), ToolSpec::stringProperty(QStringLiteral("Absolute destination path on the server."))}},
             {QStringLiteral("target"), QStringLiteral("local_path"), QStringLiteral("remote_path")}, false, false),
        spec(QStringLiteral("ssh_download"), QStringLiteral("Copy a file from a server"),
             QStringLiteral("Copy a file from a saved server to this computer, into one of the folders the user allows."),
             QJsonObject{{QStringLiteral("target"), ToolSpec::stringProperty(which)},
                         {QStringLiteral("remote_path"), ToolSpec::stringProperty(QStringLiteral("File on the server."))},
                         {QStringLiteral("local_path"), ToolSpec::stringProperty(QStringLiteral("Destination on this computer."))},
                         {QStringLiteral("overwrite"), ToolSpec::booleanProperty(QStringLiteral("Replace an existing local file. Default false."))}},
             {QStringLiteral("target"), QStringLiteral("remote_path"), QStringLiteral("local_path")}, false, false),
        spec(QStringLiteral("ssh_read_file"), QStringLiteral("Read a file on a server"),
             QStringLiteral("Read a text file on a saved SSH server (first 200 KB by default)."),
             QJsonObject{{QStringLiteral("target"), ToolSpec::stringProperty(which)},
                         {QStringLiteral("path"), ToolSpec::stringProperty(QStringLiteral("Absolute path of the file."))},
                         {QStringLiteral("max_bytes"),
                          ToolSpec::integerProperty(QStringLiteral("Read at most this many bytes. Default 200000."), 1, 5'000'000)}},
             {QStringLiteral("target"), QStringLiteral("path")}, true, false),
        spec(QStringLiteral("ssh_write_file"), QStringLiteral("Write a file on a server"),
             QStringLiteral("Create or replace a text file on a saved SSH server. The user sees a diff before it is saved and can undo "
                            "it later."),
             QJsonObject{{QStringLiteral("target"), ToolSpec::stringProperty(which)},
                         {QStringLiteral("path"), ToolSpec::stringProperty(QStringLiteral("Absolute path of the file."))},
                         {QStringLiteral("content"), ToolSpec::stringProperty(QStringLiteral("The complete new content of the file."))}},
             {QStringLiteral("target"), QStringLiteral("path"), QStringLiteral("content")}, false, false),
    };
}

// Judges a remote path by its text alone, without asking the server. For example,
// /srv/../etc/hosts is cleaned to /etc/hosts, matches "/etc/" and comes out as a destructive
// change to a system file, while /srv/app.conf is a plain write.
ServersPlug::WriteRisk ServersPlug::writeRisk(const QString& path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    // Only absolute paths are cleaned. A relative one keeps its "..", and the later test on the
    // path as given catches that.
    QString standardized = expanded.startsWith(QLatin1Char('/')) ? QDir::cleanPath(expanded) : expanded;
    // One pass can leave a pair behind: three slashes become two, and only the next pass makes
    // them one.
    while (standardized.contains(QLatin1String("//")))
        standardized.replace(QLatin1String("//"), QLatin1String("/"));
    for (const QString& prefix : kSystemPrefixes) {
        if (standardized.startsWith(prefix))
            return {Risk::Destructive, true};
    }
    // Looks at the path as it was given, because cleaning has already resolved ".." in absolute
    // paths. It is a plain text search, so a file name such as notes..txt is rated destructive as
    // well.
    if (path.contains(QLatin1String("..")))
        return {Risk::Destructive, true};
    // Only "~/" counts as an ordinary place to write. A bare "~" or another account's home, such
    // as ~root/x, gets the higher rating.
    if (path.startsWith(QLatin1Char('~')))
        return path.startsWith(QLatin1String("~/")) ? WriteRisk{Risk::Write, false} : WriteRisk{Risk::Destructive, true};
    return {Risk::Write, false};
}

// Heads a server's block both in the live activity frames and in the final reply of runOnMany, so
// the two read alike.
QString ServersPlug::serverHead(const QString& name, int exitCode)
{
    return QStringLiteral("\u2014\u2014 %1 \u00b7 exit %2").arg(name).arg(exitCode);
}

// Gives the callers one kind of error to deal with, by turning SSHError into ToolError. The
// connection is taken by reference across a suspension, so the caller has to keep it alive until
// the await is done; the callers here pass their own parameters or locals.
QCoro::Task<SSHEndpoint> ServersPlug::endpoint(const Connection& server)
{
    try {
        co_return co_await SSHEndpoint::make(server, m_store);
    } catch (const SSHError& e) {
        throw toolError(e);
    }
}

// Throws a ToolError for bad arguments or an unknown tool, before any callback exists. The
// arguments are taken by value because a coroutine can be suspended after its caller's variables
// are gone.
QCoro::Task<Prepared> ServersPlug::prepare(QString tool, QJsonObject args, MCPClient)
{
    // Has to come before the lookup of "target", since this tool sends "targets" instead and would
    // fail there.
    if (tool == QLatin1String("ssh_exec_many"))
        co_return co_await selectServers(args);
    const QString target = ToolArgs::requiredString(QStringLiteral("target"), args);
    const Connection server = resolveConnection(target, {ConnectionKind::Ssh}, m_store);

    Prepared p;
    p.connection = server;
    if (tool == QLatin1String("ssh_exec")) {
        const QString command = ToolArgs::requiredString(QStringLiteral("command"), args);
        const double timeout = timeoutFrom(args);
        const QString focus = ToolArgs::string(QStringLiteral("focus"), args).value_or(QString());
        const ShellCommandRisk verdict = classifyShellCommand(command);
        p.title = QStringLiteral("Run on %1").arg(server.name);
        p.input = command;
        p.risk = verdict.risk;
        p.reason = verdict.reason;
        // Only the wording changes here. The risk stays as classified, and the readOnly flag
        // travels on in p.connection.
        if (server.readOnly && verdict.risk != Risk::Read)
            p.reason += QStringLiteral(". This server is read-only in Tandemark.");
        const ApprovalPreview preview = summaryPreview(p.reason, verdict.risk != Risk::Read ? std::optional(kNoUndoNote) : std::nullopt);
        // This lambda is itself a coroutine, and its captures live in the lambda object, not in
        // the task. The run callbacks differ: they call a member function that takes its arguments
        // by value, so its task holds its own copies.
        p.preview = [preview]() -> QCoro::Task<std::optional<ApprovalPreview>> { co_return preview; };
        p.run = [this, server, command, timeout, focus](ToolContext context) { return runCommand(server, command, timeout, focus, context); };
        co_return p;
    }
    if (tool == QLatin1String("ssh_upload")) {
        const QString localPath = ToolArgs::requiredString(QStringLiteral("local_path"), args);
        // The path returned by the guard is the one tested and later copied, while localPath, as
        // typed, is kept for messages and for the input shown to the user.
        const QString local = m_guard->check(localPath, m_store);
        const QString remotePath = ToolArgs::requiredString(QStringLiteral("remote_path"), args);
        if (!QFileInfo(local).isFile())
            throw ToolError::notFound(QStringLiteral("No file at %1.").arg(localPath));
        const QString name = QFileInfo(local).fileName();
        p.title = QStringLiteral("Upload %1 to %2").arg(name, server.name);
        p.input = localPath + QStringLiteral(" \u2192 ") + remotePath;
        p.risk = Risk::Write;
        p.reason = QStringLiteral("Creates or replaces a file on the server");
        const ApprovalPreview preview = summaryPreview(QStringLiteral("Copy %1 to %2").arg(name, remotePath));
        p.preview = [preview]() -> QCoro::Task<std::optional<ApprovalPreview>> { co_return preview; };
        // Records the remote file as it is before the copy. upload needs that record to put the
        // file back if the copy fails.
        p.snapshot = [this, server, remotePath] { return fileSnapshot(server, remotePath); };
        p.run = [this, server, local, remotePath](ToolContext context) { return upload(server, local, remotePath, context); };
        co_return p;
    }
    if (tool == QLatin1String("ssh_download")) {
        const QString remotePath = ToolArgs::requiredString(QStringLiteral("remote_path"), args);
        const QString localPath = ToolArgs::requiredString(QStringLiteral("local_path"), args);
        QString local = m_guard->check(localPath, m_store);
        // A folder as destination means "keep the remote name": /var/log/app.log saved into
        // /data/in becomes /data/in/app.log.
        if (QFileInfo(local).isDir()) {
            const QString name = lastComponent(remotePath);
            // These names would point at the folder itself or its parent instead of a file in it.
            // A remote path of "/" gives an empty name, and /srv/.. gives "..".
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name == QLatin1String("/"))
                throw ToolError::invalid(QStringLiteral("%1 does not name a file.").arg(remotePath));
            // The name comes from the server: the guard judges the path it makes as well.
            local = m_guard->check(QDir(local).filePath(name), m_store);
        }
        // Comes after the folder case so that it tests the final file. Earlier, it would find the
        // folder itself and refuse every download into one.
        if (QFileInfo(local).exists() && !ToolArgs::boolean(QStringLiteral("overwrite"), args).value_or(false))
            throw ToolError::refused(QStringLiteral("%1 already exists. Pass overwrite: true to replace it.").arg(local));
        p.title = QStringLiteral("Download %1 from %2").arg(lastComponent(remotePath), server.name);
        p.input = remotePath + QStringLiteral(" \u2192 ") + localPath;
        p.risk = Risk::Write;
        p.reason = QStringLiteral("Saves a file on this computer");
        const ApprovalPreview preview = summaryPreview(QStringLiteral("Save %1 to %2").arg(remotePath, withHome(local)));
        p.preview = [preview]() -> QCoro::Task<std::optional<ApprovalPreview>> { co_return preview; };
        p.run = [this, server, remotePath, local](ToolContext) { return download(server, remotePath, local); };
        co_return p;
    }
    if (tool == QLatin1String("ssh_read_file")) {
        const QString path = ToolArgs::requiredString(QStringLiteral("path"), args);
        // Out-of-range sizes are moved to the nearest limit instead of refused: 0 reads 1 byte,
        // and 9000000 reads 5000000.
        const qint64 maxBytes = std::clamp<qint64>(ToolArgs::integer(QStringLiteral("max_bytes"), args).value_or(200'000), 1, 5'000'000);
        p.title = QStringLiteral("Read %1 on %2").arg(path, server.name);
        p.input = path;
        p.risk = Risk::Read;
        p.reason = QStringLiteral("Reads a file");
        p.run = [this, server, path, maxBytes](ToolContext) { return readFile(server, path, maxBytes); };
        co_return p;
    }
    if (tool == QLatin1String("ssh_write_file")) {
        const QString path = ToolArgs::requiredString(QStringLiteral("path"), args);
        const QJsonValue content = args.value(QStringLiteral("content"));
        // Tests the type only, so an empty string is accepted as content, while a missing value or
        // a number is refused.
        if (!content.isString())
            throw ToolError::missing(QStringLiteral("content"));
        const QString text = content.toString();
        const WriteRisk risk = writeRisk(path);
        p.title = QStringLiteral("Write %1 on %2").arg(path, server.name);
        p.input = path;
        p.risk = risk.risk;
        p.reason = risk.systemFile ? QStringLiteral("Changes a system file") : QStringLiteral("Creates or replaces a file");
        p.preview = [this, server, path, text] { return writePreview(server, path, text); };
        p.snapshot = [this, server, path] { return fileSnapshot(server, path); };
        p.run = [this, server, path, text](ToolContext context) { return writeFile(server, path, text, context); };
        co_return p;
    }
    throw ToolError::notFound(QStringLiteral("Unknown tool %1.").arg(tool));
}

// Turns names and selectors into one list of servers without duplicates, in the order they were
// asked for. runOnMany reports in that same order.
QCoro::Task<Prepared> ServersPlug::selectServers(QJsonObject args)
{
    const QString command = ToolArgs::requiredString(QStringLiteral("command"), args);
    const double timeout = timeoutFrom(args);

    QStringList texts;
    const QJsonValue targetsValue = args.value(QStringLiteral("targets"));
    if (targetsValue.isArray()) {
        // Array items that are not strings are skipped without an error. If nothing usable is
        // left, the empty selection is refused further down.
        for (const QJsonValue& item : targetsValue.toArray()) {
            if (item.isString())
                texts << item.toString();
        }
    } else if (const std::optional<QString> one = ToolArgs::string(QStringLiteral("targets"), args)) {
        texts << *one;
    }

    QList<Connection> candidates;
    for (const Connection& c : m_store.connections()) {
        if (c.kind == ConnectionKind::Ssh)
            candidates << c;
    }
    QList<Connection> selected;
    QSet<QUuid> seen;
    // Selectors may overlap, so servers are told apart by id. "web-1, all" runs on web-1 once and
    // lists it first.
    const auto take = [&](const Connection& c) {
        if (!seen.contains(c.id)) {
            seen.insert(c.id);
            selected << c;
        }
    };
    for (const QString& text : std::as_const(texts)) {
        // Commas work inside array items too, so "web-1, tag:db" gives two tokens. Empty parts,
        // such as those from a trailing comma, are dropped.
        for (QString token : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            while (!token.isEmpty() && (token.front() == QLatin1Char(' ') || token.front() == QLatin1Char('\t')))
                token.remove(0, 1);
            while (!token.isEmpty() && (token.back() == QLatin1Char(' ') || token.back() == QLatin1Char('\t')))
                token.chop(1);
            if (token.isEmpty())
                continue;
            // Selectors are compared in lower case, but a plain name goes to resolveConnection as
            // it was typed.
            const QString lower = token.toLower();
            if (lower == QLatin1String("all")) {
                for (const Connection& c : std::as_const(candidates))
                    take(c);
            } else if (lower.startsWith(QLatin1String("tag:"))) {
                const QString tag = lower.mid(4);
                for (const Connection& c : std::as_const(candidates)) {
                    if (std::any_of(c.tags.cbegin(), c.tags.cend(), [&](const QString& t) { return t.toLower() == tag; }))
                        take(c);
                }
            } else if (lower.startsWith(QLatin1String("env:"))) {
                QString env = lower.mid(4);
                // The long form is accepted too: "env:production" selects the same servers as
                // "env:prod".
                if (env == QLatin1String("production"))
                    env = QStringLiteral("prod");
                for (const Connection& c : std::as_const(candidates)) {
                    if (rawValue(c.tier) == env)
                        take(c);
                }
            } else if (lower.startsWith(QLatin1String("region:"))) {
                const QString region = lower.mid(7);
                for (const Connection& c : std::as_const(candidates)) {
                    if (c.region.toLower() == region)
                        take(c);
                }
            } else {
                take(resolveConnection(token, {ConnectionKind::Ssh}, m_store));
            }
        }
    }
    // Judges the whole request, not each token. A tag that matches nothing goes unnoticed as long
    // as another token selects a server.
    if (selected.isEmpty())
        throw ToolError::notFound(QStringLiteral("No servers match %1.").arg(texts.join(QStringLiteral(", "))));
    // The message spells out 50 itself, so it has to be kept in step with maxServers.
    if (selected.size() > maxServers)
        throw ToolError::invalid(QStringLiteral("That selects %1 servers; Tandemark runs on at most 50 at once.").arg(selected.size()));

    const ShellCommandRisk verdict = classifyShellCommand(command);
    const bool anyReadOnly = std::any_of(selected.cbegin(), selected.cend(), [](const Connection& c) { return c.readOnly; });
    Prepared p;
    p.title = selected.size() == 1 ? QStringLiteral("Run on 1 server") : QStringLiteral("Run on %1 servers").arg(selected.size());
    p.input = command;
    p.risk = verdict.risk;
    p.reason = verdict.reason;
    if (verdict.risk != Risk::Read && anyReadOnly)
        p.reason += QStringLiteral(". Some of these servers are read-only in Tandemark.");
    // Prepared holds a single connection, so one server stands for the group: the one with the
    // highest tier, and the first of them on a tie. Dev, prod and staging rank 0, 2 and 1, which
    // picks the prod server. Its id and other fields stay those of that server.
    Connection representative = selected.first();
    for (const Connection& c : std::as_const(selected)) {
        if (tierRank(c.tier) > tierRank(representative.tier))
            representative = c;
    }
    if (selected.size() > 1)
        representative.name = QStringLiteral("%1 servers").arg(selected.size());
    // One read-only server marks the whole group as read-only, even when the representative itself
    // is not.
    representative.readOnly = anyReadOnly;
    p.connection = representative;
    QStringList names;
    for (const Connection& c : std::as_const(selected))
        names << c.name;
    const ApprovalPreview preview = summaryPreview(QStringLiteral("Runs on: ") + names.join(QStringLiteral(", ")),
        verdict.risk != Risk::Read ? std::optional(kNoUndoNote) : std::nullopt);
    p.preview = [preview]() -> QCoro::Task<std::optional<ApprovalPreview>> { co_return preview; };
    // The list is captured by value, so the run uses the servers named in the preview even if the
    // saved connections change in between.
    p.run = [this, selected, command, timeout](ToolContext context) { return runOnMany(selected, command, timeout, context); };
    co_return p;
}

// Streams output while the command runs, then builds the reply from the collected text. A non-zero
// exit code is returned as a result marked as an error, not thrown.
QCoro::Task<RunOutput> ServersPlug::runCommand(Connection server, QString command, double timeout, QString focus, ToolContext context)
{
    const SSHEndpoint e = co_await endpoint(server);
    // Shared between this coroutine and the output callback, which fills it piece by piece while
    // the coroutine is suspended.
    auto output = std::make_shared<CommandOutput>();
    const QUuid eventID = context.eventID;
    // Named, not a temporary of the awaited call: g++ 12 destroys such temporaries twice.
    ProcessRunner::OutputCallback onOutput = [output, eventID](const QString& piece) {
        output->add(piece);
        streamOutputToActivityLog(piece, eventID);
    };
    const QStringList arguments = e.commandArguments(command);
    const ProcessRunner::Result result = co_await ProcessRunner::run(SSHEndpoint::sshProgram(), arguments, e.environment,
        std::nullopt, timeout, SSHRemote::outputCap, std::move(onOutput));
    QString text = output->text(result);
    // Condensing needs both a focus and a long text. It comes before the cut below, so the
    // condenser sees the collected output from its start and the cut applies only to what is still
    // too long.
    if (!focus.isEmpty() && graphemes::count(text) > condenseAbove)
        text = co_await m_condenser->condense(text, focus);
    if (graphemes::count(text) > singleTail)
        text = kCutMark + graphemes::suffix(text, singleTail);
    QString suffix;
    if (result.timedOut) {
        // Added after condensing and cutting, so that neither step can alter it. The cast drops
        // fractions: 2.5 is shown as 2.
        text += QStringLiteral("\n[Stopped after %1 seconds]").arg(qint64(timeout));
        suffix = QStringLiteral(" (timed out)");
    }
    // ssh stopped by the time-out also exits 255: the command's own words are not ssh's then.
    if (!result.timedOut && result.exitCode == 255
        && std::any_of(kConnectMarkers.cbegin(), kConnectMarkers.cend(), [&](const QString& m) { return text.contains(m); })) {
        co_return RunOutput{MCPToolResult::error(QStringLiteral("Could not connect to %1: %2").arg(server.name, text.trimmed())), std::nullopt};
    }
    MCPToolResult reply;
    reply.text = QStringLiteral("exit %1%2\n").arg(result.exitCode).arg(suffix) + text;
    reply.structured = QJsonObject{{QStringLiteral("exitCode"), result.exitCode},
                                   {QStringLiteral("timedOut"), result.timedOut},
                                   {QStringLiteral("server"), server.name}};
    // Any non-zero code counts, also where it is an ordinary answer: a grep that finds nothing
    // exits with 1 and is marked as an error. The text and exit code are still returned in full.
    reply.isError = result.exitCode != 0;
    co_return RunOutput{reply, std::nullopt};
}

// Starts the command on all servers side by side, waits for every one and joins the results. Each
// server gets the full timeout for itself.
QCoro::Task<RunOutput> ServersPlug::runOnMany(QList<Connection> servers, QString command, double timeout, ToolContext context)
{
    QList<SSHEndpoint> endpoints;
    // All endpoints are made before the first command starts. If one of them fails, the call
    // throws and the command has run nowhere.
    for (const Connection& server : std::as_const(servers))
        endpoints << co_await endpoint(server);

    struct Outcome {
        ProcessRunner::Result result;
        QString text;
    };
    const QUuid eventID = context.eventID;
    // Sized in advance because each child writes to its own index. Children can finish in any
    // order without moving another one's result.
    auto outcomes = std::make_shared<QList<Outcome>>(servers.size());
    // The captures belong to this lambda object, not to the tasks it returns, so it has to stay in
    // scope while the children run. What differs per server is passed by value and lives in each
    // task.
    const auto one = [outcomes, eventID, command, timeout](qsizetype index, QString name, SSHEndpoint e) -> QCoro::Task<> {
        auto output = std::make_shared<CommandOutput>();
        // Pieces are only collected here, unlike in runCommand. Each server's text goes out as one
        // block when it finishes, so the output of several servers does not mix.
        ProcessRunner::OutputCallback onOutput = [output](const QString& piece) { output->add(piece); };
        const QStringList arguments = e.commandArguments(command);
        const ProcessRunner::Result result = co_await ProcessRunner::run(SSHEndpoint::sshProgram(), arguments, e.environment,
            std::nullopt, timeout, SSHRemote::outputCap, std::move(onOutput));
        const QString text = output->text(result);
        // Frames go out as the servers finish; the result keeps the selection's order.
        streamOutputToActivityLog(serverHead(name, result.exitCode) + QLatin1Char('\n') + text + QLatin1Char('\n'), eventID);
        (*outcomes)[index] = Outcome{result, text};
    };
    // A QCoro task starts as soon as it is called, so this loop already launches every command.
    // Awaiting the children afterwards only waits for them and does not run them one after
    // another.
    std::vector<QCoro::Task<>> children;
    for (qsizetype i = 0; i < servers.size(); ++i)
        children.push_back(one(i, servers[i].name, endpoints[i]));
    for (QCoro::Task<>& child : children)
        co_await child;

    int failed = 0;
    QStringList sections;
    QJsonArray list;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const Outcome& o = outcomes->at(i);
        if (o.result.exitCode != 0)
            ++failed;
        // Only the end of each server's output is kept, so that one talkative server does not
        // crowd out the rest. The live frames above carry the collected text without this cut.
        sections << serverHead(servers[i].name, o.result.exitCode) + (o.result.timedOut ? QStringLiteral(" (timed out)") : QString())
                + QLatin1Char('\n') + graphemes::suffix(o.text, manyTail);
        list.append(QJsonObject{{QStringLiteral("name"), servers[i].name}, {QStringLiteral("exitCode"), o.result.exitCode}});
    }
    const qsizetype n = servers.size();
    MCPToolResult reply;
    reply.text = QStringLiteral("%1 of %2 succeeded.\n").arg(n - failed).arg(n) + sections.join(QLatin1Char('\n'));
    reply.structured = QJsonObject{{QStringLiteral("servers"), list}};
    // A partial success is not an error. With 3 servers and 1 failure the text says "2 of 3
    // succeeded." and isError stays false; it becomes true only when all of them fail.
    reply.isError = failed == n;
    co_return RunOutput{reply, std::nullopt};
}

// Builds the record that putBack and undo work from. If the old state cannot be read this throws,
// so no record is made up.
QCoro::Task<std::optional<UndoRecord>> ServersPlug::fileSnapshot(Connection server, QString path)
{
    const SSHEndpoint e = co_await endpoint(server);
    std::optional<QString> content;
    try {
        content = co_await SSHRemote::snapshot(e, path);
    } catch (const SSHError& error) {
        throw toolError(error);
    }
    UndoRecord record;
    record.kind = UndoRecord::Kind::file;
    record.connectionID = server.id;
    record.connectionName = server.name;
    record.filePath = path;
    // Either the old content as base64 text or no value at all. No value means there was no file
    // before, so undoing removes the new one, and the summary below says so.
    record.fileContent = content;
    record.summary = content ? QStringLiteral("Restore the previous %1").arg(path) : QStringLiteral("Remove %1").arg(path);
    co_return record;
}

QCoro::Task<std::optional<ApprovalPreview>> ServersPlug::writePreview(Connection server, QString path, QString content)
{
    // Counted in UTF-8 bytes, the form writeFile sends, not in characters: "é" is one character
    // but two bytes.
    const qint64 size = content.toUtf8().size();
    ApprovalPreview preview;
    try {
        // Calls make directly instead of endpoint, because the handler below takes any exception
        // and no ToolError is needed.
        const SSHEndpoint e = co_await SSHEndpoint::make(server, m_store);
        const SSHRemote::ReadResult read = co_await SSHRemote::readFile(e, path, kPreviewBytes);
        preview.summary = QStringLiteral("Replace %1 (%2 bytes)").arg(path).arg(size);
        preview.before = read.text;
    } catch (...) {
        // Any failure on the way here leads to this branch, so a preview is still produced.
        // Summary and before are both set again, which keeps the two consistent.
        preview.summary = QStringLiteral("Create %1 (%2 bytes)").arg(path).arg(size);
        preview.before = QString();
    }
    preview.after = graphemes::prefix(content, kPreviewBytes);
    co_return preview;
}

QCoro::Task<RunOutput> ServersPlug::readFile(Connection server, QString path, qint64 maxBytes)
{
    const SSHEndpoint e = co_await endpoint(server);
    SSHRemote::ReadResult read;
    try {
        read = co_await SSHRemote::readFile(e, path, maxBytes);
    } catch (const SSHError& error) {
        throw toolError(error);
    }
    // The added line tells the reader that the file was longer than maxBytes. It is not part of
    // the file.
    co_return RunOutput{MCPToolResult::ok(read.truncated ? read.text + kContinues : read.text), std::nullopt};
}

// Returns a sentence that starts with a space, to be appended to the caller's failure text, or an
// empty string when there is no record. An SSHError is described in that sentence instead of
// thrown, so the first failure is still the one reported.
QCoro::Task<QString> ServersPlug::putBack(SSHEndpoint e, QString path, std::optional<UndoRecord> undo)
{
    if (!undo)
        co_return QString();
    try {
        // Tests whether a value is present, not whether it is empty. An empty string restores an
        // empty file; only a missing value removes the file.
        if (undo->fileContent) {
            // Aborting on errors matters because Qt by default skips invalid characters and would
            // return altered bytes, which would then be written as the old file.
            const auto decoded = QByteArray::fromBase64Encoding(undo->fileContent->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Thrown as an SSHError so that the handler below turns it into the same kind of
            // sentence as a failed write.
            if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
                throw SSHError::failed(QStringLiteral("the saved copy is damaged."));
            co_await SSHRemote::writeFile(e, path, decoded.decoded);
        } else {
            co_await SSHRemote::removeFile(e, path);
        }
    } catch (const SSHError& error) {
        // ssh's own words often come without a full stop; the sentence ends with one either way.
        QString why = error.description();
        if (!why.endsWith(QLatin1Char('.')))
            why += QLatin1Char('.');
        co_return QStringLiteral(" Putting the previous %1 back failed too: %2").arg(path, why);
    }
    co_return QStringLiteral(" The previous %1 was put back.").arg(path);
}

QCoro::Task<RunOutput> ServersPlug::writeFile(Connection server, QString path, QString content, ToolContext context)
{
    const SSHEndpoint e = co_await endpoint(server);
    const QByteArray bytes = content.toUtf8();
    // Carries the message out of the handler, because C++ does not allow co_await inside a catch
    // block and putBack has to be awaited.
    QString failure;
    try {
        co_await SSHRemote::writeFile(e, path, bytes);
    } catch (const SSHError& error) {
        failure = error.description();
    }
    // "cat >" may have cut the old file before it failed.
    if (!failure.isEmpty()) {
        const QString back = co_await putBack(e, path, context.undo);
        throw ToolError::failed(failure + back);
    }
    QString text = QStringLiteral("Saved %1 on %2 (%3 bytes).").arg(path, server.name).arg(bytes.size());
    if (context.undo)
        text += QStringLiteral(" The user can undo this from Tandemark.");
    // The record goes back with the result so that the change can be undone later.
    co_return RunOutput{MCPToolResult::ok(text), context.undo};
}

QCoro::Task<RunOutput> ServersPlug::upload(Connection server, QString localFile, QString remotePath, ToolContext context)
{
    const SSHEndpoint e = co_await endpoint(server);
    // The "host:path" form marks this side of the copy as remote. download puts the same form in
    // the source position instead.
    const QString target = e.destination + QLatin1Char(':') + remotePath;
    const ProcessRunner::Result result = co_await SSHRemote::copy(e, localFile, target, transferTimeout);
    if (result.exitCode != 0) {
        const QString failure = result.combined().trimmed();
        // A copy that stops midway may already have changed the remote file, so the old state is
        // restored before the failure is reported.
        const QString back = co_await putBack(e, remotePath, context.undo);
        throw ToolError::failed(failure + back);
    }
    co_return RunOutput{MCPToolResult::ok(QStringLiteral("Copied %1 to %2:%3.").arg(QFileInfo(localFile).fileName(), server.name, remotePath)),
                        context.undo};
}

QCoro::Task<RunOutput> ServersPlug::download(Connection server, QString remotePath, QString localFile)
{
    const SSHEndpoint e = co_await endpoint(server);
    const QString source = e.destination + QLatin1Char(':') + remotePath;
    const ProcessRunner::Result result = co_await SSHRemote::copy(e, source, localFile, transferTimeout);
    if (result.exitCode != 0)
        throw ToolError::failed(result.combined().trimmed());
    const QFileInfo info(localFile);
    // The size is read from the local file after the copy. No undo record is returned, since
    // nothing on the server was changed.
    co_return RunOutput{MCPToolResult::ok(QStringLiteral("Saved %1 (%2 bytes).").arg(localFile).arg(info.exists() ? info.size() : 0)),
                        std::nullopt};
}

// Applies a record from fileSnapshot, possibly long after the change. It follows the same steps as
// putBack, but failures are thrown, because here restoring is the whole job and not an addition to
// another error.
QCoro::Task<QString> ServersPlug::undo(UndoRecord record)
{
    // Looked up again by id, since the connection may have been edited or deleted since. The name
    // stored in the record still allows a clear message when it is gone.
    const std::optional<Connection> server = m_store.connection(record.connectionID);
    if (!server)
        throw ToolError::notFound(QStringLiteral("The server %1 no longer exists.").arg(record.connectionName));
    const SSHEndpoint e = co_await endpoint(*server);
    try {
        if (record.fileContent) {
            const auto decoded = QByteArray::fromBase64Encoding(record.fileContent->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
                throw ToolError::failed(undotexts::damagedCopy(record.filePath));
            co_await SSHRemote::writeFile(e, record.filePath, decoded.decoded);
        } else {
            co_await SSHRemote::removeFile(e, record.filePath);
        }
    } catch (const SSHError& error) {
        throw toolError(error);
    }
    // The summary was worded for this moment when the snapshot was taken, for example "Remove
    // /srv/new.txt" for a file that did not exist before.
    co_return record.summary;
}

} // namespace tmk
