/*
 * Turns a tool call into a Prepared: the title, input, risk and preview for the approval, and a
 * run closure that does the work later. Commands are judged first and then go through
 * runProgram(), as ssh with the command text or as a program on this computer. API calls get their
 * token and address while being prepared and are sent by sendApiRequest(), which follows redirects
 * itself. The closures capture copies instead of the plug; the one for servers also keeps a
 * pointer to the store, which must therefore outlive it.
 */
#include "plugs/servers/DevOpsPlug.h"

#include "platform/Graphemes.h"
#include "platform/Json.h"
#include "platform/ProcessRunner.h"
#include "plugs/servers/CommandOutput.h"
#include "plugs/servers/SSHEndpoint.h"
#include "safety/ShellCommandRisk.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "state/VaultPurpose.h"
#include "tools/ActivityFrames.h"
#include "tools/ResolveConnection.h"
#include "tools/SplitCommand.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

namespace tmk {

Q_LOGGING_CATEGORY(lcDevOps, "tmk.devops")

namespace {

const QString kCommandNote = QStringLiteral("Can't be undone automatically.");
const QString kApiNote = QStringLiteral("API changes can't be undone automatically.");

ToolSpec spec(QString name, QString title, QString summary, QJsonObject properties, QStringList required)
{
    ToolSpec s;
    s.name = std::move(name);
    s.title = std::move(title);
    s.summary = std::move(summary);
    s.properties = std::move(properties);
    s.required = std::move(required);
    // The same text as id().
    s.plug = QStringLiteral("devops");
    return s;
}

std::function<QCoro::Task<std::optional<ApprovalPreview>>()> previewOf(QString summary, QString note)
{
    // Built at once and copied into the closure, so the preview does not depend on the caller's
    // strings.
    ApprovalPreview preview;
    preview.summary = std::move(summary);
    preview.note = std::move(note);
    return [preview]() -> QCoro::Task<std::optional<ApprovalPreview>> { co_return preview; };
}

// "exit <status>", then the tail of what the command printed.
RunOutput commandResult(const ProcessRunner::Result& result, const QString& text)
{
    MCPToolResult reply;
    // The end is kept, not the start, and it is cut between whole characters.
    reply.text = QStringLiteral("exit %1\n").arg(result.exitCode) + graphemes::suffix(text, DevOpsPlug::commandTail);
    reply.structured = QJsonObject{{QStringLiteral("exitCode"), result.exitCode}};
    // Any exit code but 0 marks the reply as an error; the output is still part of it.
    reply.isError = result.exitCode != 0;
    return RunOutput{reply, std::nullopt};
}

// The parameters are taken by value because the coroutine goes on after its caller's expression
// has ended; references could dangle.
QCoro::Task<RunOutput> runProgram(QString program, QStringList arguments, QMap<QString, QString> environment, double timeout,
    QUuid eventID)
{
    // Shared, because the callback moves into the runner while this coroutine still needs the tail
    // at the end.
    auto output = std::make_shared<CommandOutput>();
    // Each piece goes two ways: into the tail for the final result and to the activity log while
    // the command is still running.
    ProcessRunner::OutputCallback onOutput = [output, eventID](const QString& piece) {
        output->add(piece);
        streamOutputToActivityLog(piece, eventID);
    };
    const ProcessRunner::Result result = co_await ProcessRunner::run(program, arguments, environment, std::nullopt, timeout,
        DevOpsPlug::outputCap, std::move(onOutput));
    co_return commandResult(result, output->text(result));
}

// Counted from 0 in sendApiRequest(): hops 0 to 9 may follow, so there are at most 11 requests,
// and a redirect in the eleventh reply comes back as its status.
constexpr int kMaxRedirects = 10;

// A failure of the connection itself, as opposed to a reply that carries an HTTP status.
bool failedInTransport(const QNetworkReply& reply, const QVariant& status)
{
    // Qt numbers connection and proxy errors below ContentAccessDenied and HTTP ones from there
    // on. A 404 is an error to Qt but carries a status, so it is no transport failure. A timeout
    // is one, even when the status line had already arrived.
    const QNetworkReply::NetworkError error = reply.error();
    return error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied || !status.isValid());
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    // port() is -1 when the address names none, so the same host with and without ":443" counts as
    // two origins and the redirect is returned, not followed.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

QNetworkReply* send(QNetworkAccessManager& network, const QUrl& url, const DevOpsPlug::ApiCall& call, const QString& token,
    const QByteArray& method, const QByteArray& body, double timeout)
{
    QNetworkRequest request(url);
    // Qt wants milliseconds: 60 seconds become 60000.
    request.setTransferTimeout(static_cast<int>(timeout * 1000));
    // Redirects are followed here, not by Qt: its own following sometimes sends the first
    // request twice, which an API would take as two changes.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // GitLab takes its access tokens in a header of its own; the other services expect a bearer
    // token.
    if (call.gitlab) {
        request.setRawHeader("PRIVATE-TOKEN", token.toUtf8());
    } else {
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (call.service == QLatin1String("GitHub")) {
            request.setRawHeader("Accept", "application/vnd.github+json");
            request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
        }
    }
    request.setRawHeader("User-Agent", "TandeMark");
    if (!body.isEmpty())
        request.setRawHeader("Content-Type", "application/json");
    if (method == "HEAD")
        return network.head(request);
    // A GET with a body goes out as a custom request below, since this call has no place for one.
    if (method == "GET" && body.isEmpty())
        return network.get(request);
    return network.sendCustomRequest(request, method, body);
}

// Holding the manager by shared pointer keeps it alive until the request is over, even when the
// plug is destroyed meanwhile.
QCoro::Task<RunOutput> sendApiRequest(std::shared_ptr<QNetworkAccessManager> network, DevOpsPlug::ApiCall call, QString token,
    double timeout)
{
    // Strict parsing refuses a malformed address instead of mending it into something other than
    // the preview showed.
    QUrl url(call.url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw ToolError::invalid(QStringLiteral("Bad path."));
    // Working copies: a redirect may change the method and drop the body, while call stays as
    // approved.
    QByteArray method = call.method.toLatin1();
    QByteArray body = call.body;
    for (int hops = 0;; ++hops) {
        // The coroutine may be resumed from one of the reply's own signals, where Qt forbids
        // deleting it directly, hence deleteLater. Each hop frees its own reply.
        QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(send(*network, url, call, token, method, body, timeout));
        co_await qCoro(reply.data()).waitForFinished();
        // For the log: user info and query are removed, as they may hold secrets.
        const QString where = url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (failedInTransport(*reply, status)) {
            qCInfo(lcDevOps) << call.service << method << where << "failed:" << reply->errorString();
            throw ToolError::failed(reply->errorString());
        }
        // 0 stands for a reply without an HTTP status.
        const int code = status.isValid() ? status.toInt() : 0;
        qCDebug(lcDevOps) << call.service << method << where << "answered" << code;
        // The token goes along only to the same scheme, host and port; any other redirect
        // comes back as its status.
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        // The target may be relative: "/b" received from "/a" becomes "/b" on the same host. The
        // origin test below needs the full address.
        const QUrl next = target.isValid() ? url.resolved(target.toUrl()) : QUrl();
        const bool follow = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) && next.isValid()
            && sameOrigin(url, next) && hops < kMaxRedirects;
        // Every finished call leaves here: successes, HTTP errors and redirects that are not
        // followed. Only transport failures throw.
        if (!follow)
            co_return RunOutput{DevOpsPlug::apiResult(code, reply->readAll()), std::nullopt};
        // As browsers do: See Other, and a moved POST, fetch the new place with GET.
        if ((code == 303 && method != "HEAD") || ((code == 301 || code == 302) && method == "POST")) {
            // 307 and 308 never get here, so they repeat the method and body unchanged; so does a
            // DELETE answered with 301. The body goes together with the method, otherwise the GET
            // would still carry the JSON and its content type.
            method = "GET";
            body.clear();
        }
        url = next;
    }
}

} // namespace

DevOpsPlug::DevOpsPlug(Store& store) : DevOpsPlug(store, Options{}) {}

DevOpsPlug::DevOpsPlug(Store& store, Options options)
    : m_store(store), m_options(std::move(options)), m_network(std::make_shared<QNetworkAccessManager>())
{
}

DevOpsPlug::~DevOpsPlug() = default;

QStringList DevOpsPlug::defaultProgramFolders()
{
    return {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/snap/bin"),
            QDir::homePath() + QStringLiteral("/.local/bin")};
}

QList<ToolSpec> DevOpsPlug::tools() const
{
    const QJsonObject target = ToolSpec::stringProperty(QStringLiteral("Server name (optional)."));
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("description"), QStringLiteral("JSON body.")}};
    // These texts only describe the parameters; prepareApi() does the checking of method and path.
    const auto api = [&](const QString& methods, const QString& path) {
        return QJsonObject{{QStringLiteral("method"), ToolSpec::stringProperty(methods)},
                           {QStringLiteral("path"), ToolSpec::stringProperty(path)},
                           {QStringLiteral("body"), body}};
    };
    const QStringList methodAndPath{QStringLiteral("method"), QStringLiteral("path")};
    return {
        spec(QStringLiteral("docker"), QStringLiteral("Docker"),
             QStringLiteral("Run a docker command (e.g. \"ps\", \"logs --tail 200 web\", \"compose ps\") on a saved server, or on this "
                            "computer when no target is given. Reads run at once; changes may need approval."),
             {{QStringLiteral("args"), ToolSpec::stringProperty(QStringLiteral("Everything after \"docker\"."))},
              {QStringLiteral("target"), target}},
             {QStringLiteral("args")}),
        spec(QStringLiteral("kubectl"), QStringLiteral("Kubernetes"),
             QStringLiteral("Run a kubectl command (e.g. \"get pods -n api\", \"logs deploy/web --tail 200\") on a saved server or on "
                            "this computer. Reads run at once; changes may need approval."),
             {{QStringLiteral("args"), ToolSpec::stringProperty(QStringLiteral("Everything after \"kubectl\"."))},
              {QStringLiteral("context"), ToolSpec::stringProperty(QStringLiteral("kube context (optional)."))},
              {QStringLiteral("target"), target}},
             {QStringLiteral("args")}),
        spec(QStringLiteral("cloudflare_api"), QStringLiteral("Cloudflare API"),
             QStringLiteral("Call the Cloudflare API (v4) with the user's token from the Vault. Example: GET /zones, GET "
                            "/zones/{id}/dns_records. GET runs at once; changes may need approval."),
             api(QStringLiteral("GET, POST, PUT, PATCH or DELETE."), QStringLiteral("Path after /client/v4, e.g. /zones.")), methodAndPath),
        spec(QStringLiteral("github_api"), QStringLiteral("GitHub API"),
             QStringLiteral("Call the GitHub REST API with the user's token from the Vault, e.g. GET /repos/{owner}/{repo}/pulls. GET "
                            "runs at once; changes may need approval."),
             api(QStringLiteral("GET, POST, PATCH, PUT or DELETE."), QStringLiteral("Path, e.g. /user/repos.")), methodAndPath),
        spec(QStringLiteral("gitlab_api"), QStringLiteral("GitLab API"),
             QStringLiteral("Call the GitLab REST API (v4) with the user's token from the Vault, e.g. GET /projects/{id}/merge_requests. "
                            "Set the base URL in the Vault item's notes for self-hosted GitLab."),
             api(QStringLiteral("GET, POST, PUT or DELETE."), QStringLiteral("Path after /api/v4.")), methodAndPath),
    };
}

// Nothing is run or sent here. Errors in the arguments surface now, before the user is asked to
// approve anything.
QCoro::Task<Prepared> DevOpsPlug::prepare(QString tool, QJsonObject arguments, MCPClient)
{
    if (tool == QLatin1String("docker") || tool == QLatin1String("kubectl"))
        co_return co_await prepareCommand(tool, arguments);
    if (tool == QLatin1String("cloudflare_api") || tool == QLatin1String("github_api") || tool == QLatin1String("gitlab_api"))
        co_return co_await prepareApi(tool, arguments);
    throw ToolError::notFound(QStringLiteral("Unknown tool %1.").arg(tool));
}

QCoro::Task<Prepared> DevOpsPlug::prepareCommand(QString tool, QJsonObject arguments)
{
    const QString args = ToolArgs::requiredString(QStringLiteral("args"), arguments);
    // Read for kubectl only; a context passed to docker has no effect.
    const QString context =
        tool == QLatin1String("kubectl") ? ToolArgs::string(QStringLiteral("context"), arguments).value_or(QString()) : QString();
    // The context is quoted because it is a single value, while args goes in as written, being
    // shell text already. This line is both what the user sees as input and what a server's shell
    // gets.
    const QString display = context.isEmpty() ? tool + QLatin1Char(' ') + args
                                              : tool + QStringLiteral(" --context ") + shellQuoted(context) + QLatin1Char(' ') + args;
    const QString target = ToolArgs::string(QStringLiteral("target"), arguments).value_or(QString());
    const double timeout = m_options.commandTimeout;

    Prepared p;
    p.input = display;
    if (!target.isEmpty()) {
        // On a server the text runs in its shell, pipes included: that text is the one judged.
        const Connection server = resolveConnection(target, {ConnectionKind::Ssh}, m_store);
        const ShellCommandRisk verdict = classifyShellCommand(display);
        p.title = QStringLiteral("%1 on %2").arg(tool, server.name);
        p.risk = verdict.risk;
        p.reason = verdict.reason;
        p.connection = server;
        p.preview = previewOf(verdict.reason, kCommandNote);
        // The closure takes the store's address instead of this, so it can run without the plug.
        Store* store = &m_store;
        // The endpoint is made when the command runs, not while it is prepared, so a call the user
        // turns down never gets that far.
        p.run = [store, server, display, timeout](ToolContext context) -> QCoro::Task<RunOutput> {
            SSHEndpoint endpoint;
            try {
                endpoint = co_await SSHEndpoint::make(server, *store);
            } catch (const SSHError& e) {
                // Callers of a tool expect a ToolError, so the SSH failure is passed on in that
                // form with its own description.
                throw ToolError::failed(e.description());
            }
            const QString ssh = SSHEndpoint::sshProgram();
            // The same text that was classified above is what ssh receives; changing one without
            // the other would make the verdict about a different command.
            const QStringList words = endpoint.commandArguments(display);
            co_return co_await runProgram(ssh, words, endpoint.environment, timeout, context.eventID);
        };
        co_return p;
    }

    QString program;
    // A list given in the options replaces the standard folders altogether; an empty one finds
    // nothing. The first folder with a match wins, so the order decides between two installed
    // copies.
    for (const QString& folder : m_options.programFolders.value_or(defaultProgramFolders())) {
        const QFileInfo candidate(folder + QLatin1Char('/') + tool);
        // Both tests are needed: folders usually have the execute bit set too.
        if (candidate.isFile() && candidate.isExecutable()) {
            program = candidate.filePath();
            break;
        }
    }
    if (program.isEmpty())
        throw ToolError::notFound(QStringLiteral("%1 is not installed on this computer. Pass a saved server as target to run it there.").arg(tool));
    // No shell runs on this computer, so a pipe or redirection would reach the program as plain
    // words. The character tests ignore quoting: a ">" inside quotes is refused as well.
    if (splitShellCommands(args).size() > 1 || args.contains(QLatin1Char('>')) || args.contains(QLatin1Char('`'))
        || args.contains(QLatin1String("$(")))
        throw ToolError::invalid(QStringLiteral("On this computer, pass one %1 command without pipes or redirection.").arg(tool));
    QStringList words;
    // Two separate words that need no quoting, because they go straight to the program. They come
    // first, ahead of the subcommand.
    if (!context.isEmpty())
        words << QStringLiteral("--context") << context;
    words << splitCommand(args);
    // Judged as the words that run: the splitter's quoting is not the shell's.
    QString judged = tool;
    // Quoting keeps each word whole for the classifier: "a b" is judged as one argument, which is
    // how the program will get it.
    for (const QString& word : std::as_const(words))
        judged += QLatin1Char(' ') + shellQuoted(word);
    const ShellCommandRisk verdict = classifyShellCommand(judged);
    p.title = QStringLiteral("%1 on this computer").arg(tool);
    p.risk = verdict.risk;
    p.reason = verdict.reason;
    p.preview = previewOf(verdict.reason, kCommandNote);
    // Captures only copies. The full path found above is run, so PATH is not searched again and
    // cannot pick another program.
    p.run = [program, words, timeout](ToolContext context) { return runProgram(program, words, {}, timeout, context.eventID); };
    co_return p;
}

// notes is written after the wait for the keyring and only on success, so the caller must keep it
// alive until the task is done; prepareApi() has it in its own frame.
QCoro::Task<QString> DevOpsPlug::token(QString purpose, QString* notes)
{
    QString label = purpose;
    // Only for the message: "github" is shown as "Github". The purpose must not be empty, as its
    // first letter is replaced in place.
    label[0] = label[0].toUpper();
    // Made once for two cases: no vault item, or an item whose secret is missing, empty or not
    // text.
    const ToolError none = ToolError::refused(
        QStringLiteral("No %1 token in Tandemark. Ask the user to add one in Vault (Used for: %1).").arg(label));
    const std::optional<VaultItem> item = m_store.vaultItem(purpose);
    if (!item)
        throw none;
    const SecretLookup lookup = co_await Keychain::lookup(item->secretAccount());
    // A keyring that cannot be read is reported differently, so that the user is not asked to add
    // a token that may well be there.
    if (lookup.isError())
        throw ToolError::failed(QStringLiteral("Could not read the Vault item \"%1\" from your keyring.").arg(item->name));
    const std::optional<QString> text = lookup.isFound() ? Keychain::secretText(lookup.data) : std::nullopt;
    if (!text || text->isEmpty())
        throw none;
    *notes = item->notes;
    co_return *text;
}

QString DevOpsPlug::gitlabBase(const QString& notes) const
{
    QString base = notes.trimmed();
    // Notes are free text. Only when they begin with "http" are they taken as the server's
    // address; otherwise the one from the options is used.
    if (!base.startsWith(QLatin1String("http")))
        return m_options.gitlabBase + QStringLiteral("/api/v4");
    while (base.startsWith(QLatin1Char('/')))
        base.remove(0, 1);
    // The suffix below brings its own slash, so trailing ones would double it.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Plain http would carry the token in the clear to anything but this computer.
    const QUrl url(base);
    // QUrl gives an IPv6 host without its brackets, hence "::1".
    static const QStringList loopback{QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("::1")};
    if (url.scheme() == QLatin1String("http") && !loopback.contains(url.host()))
        throw ToolError::refused(QStringLiteral("The GitLab address in the Vault item's notes (%1) is plain http, which would send the "
                                                "token unencrypted. Ask the user to use its https address.")
                                     .arg(base));
    return base + QStringLiteral("/api/v4");
}

QCoro::Task<Prepared> DevOpsPlug::prepareApi(QString tool, QJsonObject arguments)
{
    ApiCall call;
    // Upper case before the check and the risk choice, so "delete" is treated exactly like
    // "DELETE".
    call.method = ToolArgs::requiredString(QStringLiteral("method"), arguments).toUpper();
    // Letters only: anything else would reach the request line, a line feed even new headers.
    static const QRegularExpression letters(QStringLiteral("^[A-Z]+$"));
    if (!letters.match(call.method).hasMatch())
        throw ToolError::invalid(QStringLiteral("%1 is not an HTTP method.").arg(call.method));
    QString path = ToolArgs::requiredString(QStringLiteral("path"), arguments);
    // The path is joined directly to the base. Without a leading slash it would run on from the
    // host name, and the request with its token could go to another host. "zones" becomes
    // "/zones".
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));

    // "github_api" gives "github", the purpose under which the vault item is looked up.
    const QString purpose = tool.section(QLatin1Char('_'), 0, 0);
    QString notes;
    // Fetched before the approval, so a missing token is refused without bothering the user.
    QString secret = co_await token(purpose, &notes);
    QString base;
    if (purpose == VaultPurpose::cloudflare) {
        call.service = QStringLiteral("Cloudflare");
        base = m_options.cloudflareBase;
    } else if (purpose == VaultPurpose::github) {
        call.service = QStringLiteral("GitHub");
        base = m_options.githubBase;
    } else {
        // GitLab is the only one left, since prepare() lets just three API tools through.
        call.service = QStringLiteral("GitLab");
        call.gitlab = true;
        base = gitlabBase(notes);
    }
    call.url = base + path;
    const QJsonValue body = arguments.value(QStringLiteral("body"));
    // Only a JSON object is sent; without one the body stays empty and no content type is set.
    if (body.isObject()) {
        if (const std::optional<QByteArray> text = json::writeCompact(body))
            call.body = *text;
    }

    Prepared p;
    // The method alone decides: GET and HEAD read, DELETE is destructive, and the rest, such as
    // POST or PATCH, count as writes even if a service merely answers a query.
    const Risk risk = call.method == QLatin1String("GET") || call.method == QLatin1String("HEAD") ? Risk::Read
        : call.method == QLatin1String("DELETE")                                                   ? Risk::Destructive
                                                                                                   : Risk::Write;
    // Shortened to 50 characters for the title only; the input below has the whole path and the
    // body.
    p.title = call.service + QLatin1Char(' ') + call.method + QLatin1Char(' ') + graphemes::prefix(path, 50);
    p.input = call.method + QLatin1Char(' ') + path;
    if (!call.body.isEmpty())
        p.input += QLatin1Char('\n') + QString::fromUtf8(call.body);
    p.risk = risk;
    p.reason = risk == Risk::Read ? QStringLiteral("Reads only") : QStringLiteral("Changes your %1 account").arg(call.service);
    // The full address is shown, so the user can see which GitLab server is meant when the notes
    // name one. The token is in none of the texts.
    p.preview = previewOf(call.method + QLatin1Char(' ') + call.url, kApiNote);
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    const double timeout = m_options.apiTimeout;
    // The token travels beside the call, not inside it, and is held by this closure.
    p.run = [network, call, secret, timeout](ToolContext) { return sendApiRequest(network, call, secret, timeout); };
    co_return p;
}

MCPToolResult DevOpsPlug::apiResult(int status, const QByteArray& body)
{
    QString text = QString::fromUtf8(body);
    // Parsed from the decoded text, in which invalid bytes have already been replaced. Only
    // objects and arrays are laid out anew; a bare number, string or HTML page stays as received.
    const Result<QJsonValue> parsed = json::parse(text.toUtf8());
    if (parsed && (parsed->isObject() || parsed->isArray())) {
        if (const std::optional<QByteArray> pretty = json::writePretty(*parsed))
            text = QString::fromUtf8(*pretty);
    }
    // Measured after the layout, since indentation adds characters and the limit is for what is
    // shown.
    if (graphemes::count(text) > replyLimit)
        text = graphemes::prefix(text, replyLimit) + QStringLiteral("\n\u2026(cut)");
    MCPToolResult reply;
    reply.text = QStringLiteral("HTTP %1\n").arg(status) + text;
    reply.structured = QJsonObject{{QStringLiteral("status"), status}};
    // 404 and 500 are errors; a 302 that was not followed is not.
    reply.isError = status > 399;
    return reply;
}

} // namespace tmk
