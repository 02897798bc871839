/*
 * Turns a tool call into network lookups and answers with plain text. A call is first checked and
 * made into a plan, which holds a program with its arguments, or a host and port, or a URL; bad
 * arguments throw at that stage, before anything touches the network. The plan is copied into the
 * prepared run, which later carries it out with a command line program, a TCP socket or an HTTP
 * request. The static text helpers work only on what they are given, so their wording does not
 * depend on a live connection. The tool names tie the stages together and have to match in the
 * tool list, the planning and the run.
 */
#include "plugs/servers/NetworkPlug.h"

#include "platform/ProcessRunner.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <memory>

namespace tmk {

namespace {

// Absolute paths, so the search path does not decide which program gets started.
const QString dig = QStringLiteral("/usr/bin/dig");
const QString whois = QStringLiteral("/usr/bin/whois");
const QString openssl = QStringLiteral("/usr/bin/openssl");
const QString ping = QStringLiteral("/usr/bin/ping");
// Seconds shared by the two openssl runs of a certificate check, not a limit for each of them.
constexpr double sslBudget = 20;

// Gives every tool here the same server name and the same last flag, so the entries in tools()
// differ only in their own texts and properties.
ToolSpec spec(QString name, QString title, QString summary, QJsonObject properties, QStringList required)
{
    return ToolSpec::make(QStringLiteral("network"), std::move(name), std::move(title), std::move(summary), std::move(properties),
                          std::move(required), true);
}

// Format 'g' drops trailing zeros: 5.0 becomes "5" and 2.5 stays "2.5".
QString secondsText(double seconds)
{
    return QString::number(seconds, 'g', 6);
}

} // namespace

// Each name listed here needs its own branch in plan(), otherwise a call to it ends in the
// "Unknown tool" error. Defaults appear here only as words for the caller; the values that take
// effect are set in plan().
QList<ToolSpec> NetworkPlug::tools() const
{
    // One property shared by the port and ping tools.
    const QJsonObject host = ToolSpec::stringProperty(QStringLiteral("Host or IP."));
    return {
        spec(QStringLiteral("net_dns"), QStringLiteral("DNS lookup"),
             QStringLiteral("Look up DNS records (A, AAAA, CNAME, MX, TXT, NS, SOA, CAA) for a name, optionally against a specific resolver."),
             {{QStringLiteral("name"), ToolSpec::stringProperty(QStringLiteral("Domain or host."))},
              {QStringLiteral("type"), ToolSpec::stringProperty(QStringLiteral("Record type. Default A."))},
              {QStringLiteral("server"), ToolSpec::stringProperty(QStringLiteral("Resolver, e.g. 1.1.1.1."))}},
             {QStringLiteral("name")}),
        spec(QStringLiteral("net_port"), QStringLiteral("Is a port open?"), QStringLiteral("Check whether a TCP port answers, and how fast."),
             {{QStringLiteral("host"), host}, {QStringLiteral("port"), ToolSpec::integerProperty(QStringLiteral("TCP port."), 1, 65535)}},
             {QStringLiteral("host"), QStringLiteral("port")}),
        spec(QStringLiteral("net_ssl"), QStringLiteral("Check a TLS certificate"),
             QStringLiteral("Certificate subject, issuer, validity dates and days left for a host."),
             {{QStringLiteral("host"), ToolSpec::stringProperty(QStringLiteral("Host name."))},
              {QStringLiteral("port"), ToolSpec::integerProperty(QStringLiteral("Default 443."), 1, 65535)}},
             {QStringLiteral("host")}),
        spec(QStringLiteral("net_http"), QStringLiteral("Check a URL"),
             QStringLiteral("Status code, redirect chain, response time and headers of a URL (HEAD or GET)."),
             {{QStringLiteral("url"), ToolSpec::stringProperty(QStringLiteral("http or https URL."))},
              {QStringLiteral("method"), ToolSpec::stringProperty(QStringLiteral("HEAD or GET. Default GET."))}},
             {QStringLiteral("url")}),
        spec(QStringLiteral("net_whois"), QStringLiteral("WHOIS"), QStringLiteral("Registration details of a domain."),
             {{QStringLiteral("domain"), ToolSpec::stringProperty(QStringLiteral("Domain name."))}}, {QStringLiteral("domain")}),
        spec(QStringLiteral("net_ping"), QStringLiteral("Ping"), QStringLiteral("Round-trip times to a host."),
             {{QStringLiteral("host"), host}, {QStringLiteral("count"), ToolSpec::integerProperty(QStringLiteral("Default 4."), 1, 20)}},
             {QStringLiteral("host")}),
    };
}

QString NetworkPlug::validateHostName(const QString& text)
{
    // Colons and square brackets let IPv6 addresses through, as in "[::1]", and the underscore
    // allows names such as "_dmarc.example.org". The "+" refuses an empty text, and a slash or a
    // space inside the text is refused too, so a whole URL does not pass as a host.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._:\\-\\[\\]]+$"));
    // A leading "-" would reach dig, whois and ping as an option (dig -f reads a file).
    if (!allowed.match(text).hasMatch() || text.startsWith(QLatin1Char('-')))
        throw ToolError::invalid(QStringLiteral("\"") + text + QStringLiteral("\" is not a valid host name."));
    // The text comes back unchanged, neither trimmed nor lower-cased, so callers can wrap the call
    // around an argument.
    return text;
}

QUrl NetworkPlug::httpUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // QUrl lower-cases the scheme, so the text as written is what is checked.
    const QString written = text.section(QLatin1Char(':'), 0, 0);
    if (!url.isValid() || url.scheme().isEmpty() || !written.startsWith(QLatin1String("http")))
        throw ToolError::invalid(QStringLiteral("Not an http(s) URL."));
    return url;
}

// Checks the arguments and builds everything the run needs, without doing any input or output
// itself. Title and input are set in every branch, because prepare() hands them on before the run
// starts.
NetworkPlug::Plan NetworkPlug::plan(const QString& tool, const QJsonObject& arguments)
{
    Plan plan;
    plan.tool = tool;
    if (tool == QLatin1String("net_dns")) {
        plan.host = validateHostName(ToolArgs::requiredString(QStringLiteral("name"), arguments));
        // Upper-cased before the list check, so "mx" is accepted and shown as "MX".
        plan.type = ToolArgs::string(QStringLiteral("type"), arguments).value_or(QStringLiteral("A")).toUpper();
        static const QStringList types{"A", "AAAA", "CNAME", "MX", "TXT", "NS", "SOA", "CAA", "SRV", "PTR", "ANY"};
        if (!types.contains(plan.type))
            throw ToolError::invalid(QStringLiteral("Unknown record type ") + plan.type + QStringLiteral("."));
        // A missing server and an empty one are treated alike: no "@" argument is added, and dig
        // uses the system's resolver.
        const QString server = ToolArgs::string(QStringLiteral("server"), arguments).value_or(QString());
        if (!server.isEmpty())
            plan.arguments << QLatin1Char('@') + validateHostName(server);
        // These two options reduce dig's output to the answer section, so a name without matching
        // records leaves the output empty. runPlan() relies on that for its "No ... records"
        // answer.
        plan.arguments << QStringLiteral("+noall") << QStringLiteral("+answer") << plan.host << plan.type;
        plan.program = dig;
        plan.title = QStringLiteral("DNS ") + plan.type + QLatin1Char(' ') + plan.host;
        plan.input = plan.host;
    } else if (tool == QLatin1String("net_port")) {
        plan.host = validateHostName(ToolArgs::requiredString(QStringLiteral("host"), arguments));
        const std::optional<qint64> port = ToolArgs::integer(QStringLiteral("port"), arguments);
        if (!port)
            throw ToolError::missing(QStringLiteral("port"));
        // Out of range is an error here, not a clamp, since a check of some other port would
        // mislead the caller. The range also means that the later cast to quint16 in probe() loses
        // nothing.
        if (*port < 1 || *port > 65535)
            throw ToolError::invalid(QString::number(*port) + QStringLiteral(" is not a TCP port (1 to 65535)."));
        plan.port = static_cast<int>(*port);
        plan.title = QStringLiteral("Port ") + QString::number(plan.port) + QStringLiteral(" on ") + plan.host;
        plan.input = plan.host + QLatin1Char(':') + QString::number(plan.port);
    } else if (tool == QLatin1String("net_ssl")) {
        plan.host = validateHostName(ToolArgs::requiredString(QStringLiteral("host"), arguments));
        plan.port = static_cast<int>(ToolArgs::integer(QStringLiteral("port"), arguments).value_or(443));
        plan.program = openssl;
        // "-servername" sends the host name in the TLS handshake, so a server that holds several
        // certificates can choose the one for this host.
        plan.arguments << QStringLiteral("s_client") << QStringLiteral("-servername") << plan.host << QStringLiteral("-connect")
                       << plan.host + QLatin1Char(':') + QString::number(plan.port);
        plan.title = QStringLiteral("Certificate of ") + plan.host;
        plan.input = plan.host;
    } else if (tool == QLatin1String("net_http")) {
        plan.url = ToolArgs::requiredString(QStringLiteral("url"), arguments);
        const QUrl url = httpUrl(plan.url);
        const QString method = ToolArgs::string(QStringLiteral("method"), arguments).value_or(QStringLiteral("GET")).toUpper();
        // Any method other than HEAD turns into GET without an error, so "POST" never goes out as
        // a POST.
        plan.method = method == QLatin1String("HEAD") ? method : QStringLiteral("GET");
        // A URL without a host part is shown in full, so the title is not left with an empty end.
        plan.title = QStringLiteral("Check ") + (url.host().isEmpty() ? plan.url : url.host());
        plan.input = plan.url;
    } else if (tool == QLatin1String("net_whois")) {
        plan.host = validateHostName(ToolArgs::requiredString(QStringLiteral("domain"), arguments));
        plan.program = whois;
        plan.arguments << plan.host;
        plan.title = QStringLiteral("WHOIS ") + plan.host;
        plan.input = plan.host;
    } else if (tool == QLatin1String("net_ping")) {
        plan.host = validateHostName(ToolArgs::requiredString(QStringLiteral("host"), arguments));
        // Unlike the port, the count is clamped: 0 becomes 1 and 50 becomes 20.
        const qint64 count = std::clamp<qint64>(ToolArgs::integer(QStringLiteral("count"), arguments).value_or(4), 1, 20);
        plan.program = ping;
        // "-w" is ping's deadline on Linux ("-t" would set the TTL).
        plan.arguments << QStringLiteral("-c") << QString::number(count) << QStringLiteral("-w") << QStringLiteral("20") << plan.host;
        plan.title = QStringLiteral("Ping ") + plan.host;
        plan.input = plan.host;
    } else {
        // Reached for any name without a branch above, so runPlan() never gets a plan for an
        // unknown tool.
        throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QStringLiteral("."));
    }
    return plan;
}

// Only plans the call; the work starts when the returned run is invoked. An error thrown by plan()
// travels through the task and reaches the caller at its co_await, and no run exists then.
QCoro::Task<Prepared> NetworkPlug::prepare(QString tool, QJsonObject arguments, MCPClient)
{
    Plan checked = plan(tool, arguments);
    Prepared prepared;
    prepared.title = checked.title;
    prepared.input = checked.input;
    prepared.risk = Risk::Read;
    prepared.reason = QStringLiteral("Reads only");
    // The lambda is itself a coroutine, and its captures live in the lambda object, not in the
    // coroutine frame. The stored run and this plug therefore have to stay alive until the task
    // has finished.
    prepared.run = [this, checked](ToolContext) -> QCoro::Task<RunOutput> {
        QString text = co_await runPlan(checked);
        RunOutput output;
        output.result = MCPToolResult::ok(std::move(text));
        co_return output;
    };
    co_return prepared;
}

// Picks the work by tool name. Plan is taken by value so that the coroutine frame owns a copy
// across every co_await.
QCoro::Task<QString> NetworkPlug::runPlan(Plan plan) const
{
    if (plan.tool == QLatin1String("net_port")) {
        QString text = co_await probe(plan.host, plan.port);
        co_return text;
    }
    if (plan.tool == QLatin1String("net_http")) {
        QString text = co_await check(plan.url, plan.method);
        co_return text;
    }
    if (plan.tool == QLatin1String("net_dns")) {
        // The last argument is the time limit in seconds, chosen per tool.
        const ProcessRunner::Result result = co_await ProcessRunner::run(plan.program, plan.arguments, {}, std::nullopt, 15);
        if (result.stdout.isEmpty())
            co_return QStringLiteral("No ") + plan.type + QStringLiteral(" records for ") + plan.host + QStringLiteral(".");
        co_return result.stdout;
    }
    if (plan.tool == QLatin1String("net_whois")) {
        const ProcessRunner::Result result = co_await ProcessRunner::run(plan.program, plan.arguments, {}, std::nullopt, 25);
        // An exit code of -1 drops the error text, so a lookup that ends that way without output
        // answers only "No WHOIS answer for example.org."
        co_return whoisText(result.stdout, result.exitCode == -1 ? QString() : result.stderr, result.exitCode, plan.host);
    }
    if (plan.tool == QLatin1String("net_ping")) {
        // The limit of 30 lies above ping's own deadline of 20 seconds, so ping normally ends by
        // itself and still prints its summary.
        const ProcessRunner::Result result = co_await ProcessRunner::run(plan.program, plan.arguments, {}, std::nullopt, 30);
        co_return result.combined();
    }
    // net_ssl: two runs, no shell in between, one budget for both.
    QElapsedTimer clock;
    // Everything from here on is the certificate check, reached by falling through the branches
    // above. A new tool must return before this point, or it would be run as a certificate lookup.
    clock.start();
    const QString failed = QStringLiteral("Could not read a certificate from ") + plan.host + QLatin1Char(':')
        + QString::number(plan.port) + QStringLiteral(".");
    // s_client goes on reading its standard input after the handshake, so it is given a short
    // input instead of being left waiting for one.
    std::optional<QByteArray> line = QByteArray("\n");
    const ProcessRunner::Result hello = co_await ProcessRunner::run(plan.program, plan.arguments, {}, line, sslBudget);
    if (hello.stdout.isEmpty())
        co_return failed;
    // The second run gets what the first one left: after 12.5 seconds it has 7.5. The floor of 1.0
    // still gives it a chance when the first took 19.6 seconds, so the total can pass the budget
    // by about a second.
    const double left = std::max(1.0, sslBudget - clock.elapsed() / 1000.0);
    const QStringList x509{QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-subject"), QStringLiteral("-issuer"),
                           QStringLiteral("-dates")};
    // The whole s_client output is passed on, since x509 skips the text around the PEM block and
    // reads the first certificate, which is the server's own.
    std::optional<QByteArray> certificate = hello.stdout.toUtf8();
    const ProcessRunner::Result read = co_await ProcessRunner::run(openssl, x509, {}, certificate, left);
    if (read.stdout.isEmpty())
        co_return failed;
    co_return certificateText(read.stdout, now());
}

// Adds a "Days left" line to the x509 output. If the expiry line is absent or cannot be read as a
// date, the output is returned as it came, so the caller still sees the certificate. The current
// time is a parameter, which keeps the result dependent on the arguments alone.
QString NetworkPlug::certificateText(const QString& output, const QDateTime& now)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("notAfter=")))
            continue;
        // The prefix "notAfter=" is 9 characters long. openssl pads a one-digit day with an extra
        // space, as in "Jun  1 12:00:00 2030 GMT", and the loop below squeezes it so that the
        // single "d" in the format matches.
        QString date = line.mid(9).trimmed();
        while (date.contains(QLatin1String("  ")))
            date.replace(QLatin1String("  "), QLatin1String(" "));
        if (!date.endsWith(QLatin1String(" GMT")))
            return output;
        date.chop(4);
        // The C locale reads the English month names whatever language the system uses.
        QDateTime notAfter = QLocale::c().toDateTime(date, QStringLiteral("MMM d HH:mm:ss yyyy"));
        if (!notAfter.isValid())
            return output;
        // The text was parsed without a zone and so counts as local time. setTimeZone keeps the
        // date and clock fields and changes only the zone; a conversion would shift them by the
        // local offset.
        notAfter.setTimeZone(QTimeZone::utc());
        // With 36 hours left this gives 1. A certificate that expired 12 hours ago gives 0, and
        // one that expired 36 hours ago gives -1.
        const qint64 days = now.secsTo(notAfter) / 86400; // cut toward zero
        return output + QStringLiteral("Days left: ") + QString::number(days) + QLatin1Char('\n');
    }
    return output;
}

// Shortens a WHOIS answer to its useful lines. Text that was received wins over the exit code: the
// failure sentence appears only when no line was kept and the code is not 0. No kept line with
// code 0 yields an empty string.
QString NetworkPlug::whoisText(const QString& stdout, const QString& stderr, int exitCode, const QString& domain)
{
    QStringList kept;
    const QStringList lines = stdout.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Only kept lines count toward the 80, so a long block of remarks at the top does not use
        // up the space.
        if (kept.size() == 80)
            break;
        if (line.startsWith(QLatin1Char('%')) || line.startsWith(QLatin1Char('#')))
            continue;
        // Stays true for an empty line, as the loop then has nothing to look at. The carriage
        // return counts as blank because splitting at the newline leaves it at the end of CRLF
        // lines.
        bool blank = true;
        for (QChar c : line)
            blank = blank && (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'));
        if (!blank)
            kept << line;
    }
    if (kept.isEmpty() && exitCode != 0) {
        // A failed lookup says so instead of answering with nothing.
        QString text = QStringLiteral("No WHOIS answer for ") + domain;
        // The last non-empty error line is the one quoted; earlier lines are dropped.
        const QStringList errors = stderr.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!errors.isEmpty())
            text += QStringLiteral(" (") + errors.last().trimmed() + QStringLiteral(")");
        return text + QLatin1Char('.');
    }
    // A second limit, in characters, for answers whose lines are few but long.
    return kept.join(QLatin1Char('\n')).left(6000);
}

// Separates a host that could not be reached from one that turned the connection down.
QString NetworkPlug::portErrorText(const QString& host, int port, QAbstractSocket::SocketError error, const QString& description)
{
    const QString where = host + QLatin1Char(':') + QString::number(port);
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return QStringLiteral("Not reachable: ") + where + QStringLiteral(" (") + description + QStringLiteral(").");
    // Every other socket error lands here, a refused connection being the usual one.
    default:
        return QStringLiteral("Closed: ") + where + QStringLiteral(" (") + description + QStringLiteral(").");
    }
}

// Turns the socket's signals into a single awaited text. A refused connection or a timeout is a
// normal answer here, not an exception.
QCoro::Task<QString> NetworkPlug::probe(QString host, int port) const
{
    // The socket's outcome and the timer race; the first one answers, exactly once.
    struct Probe {
        QTcpSocket socket;
        QTimer timer;
        QElapsedTimer clock;
        QPromise<QString> promise;
        // Guards the promise, which must get one result only.
        bool finished = false;
        void finish(const QString& text)
        {
            if (finished)
                return;
            // Set before the socket is aborted, so a signal sent during the abort finds the work
            // done and returns at once.
            finished = true;
            timer.stop();
            socket.abort();
            promise.addResult(text);
            promise.finish();
        }
    };
    auto probe = std::make_shared<Probe>();
    probe->promise.start();
    QFuture<QString> answer = probe->promise.future();
    const QString where = host + QLatin1Char(':') + QString::number(port);
    const double seconds = m_options.portTimeout;
    // The lambdas hold a plain pointer because they are stored in connections of the probe's own
    // members; a shared pointer in them would keep the probe alive through itself. The one in this
    // coroutine's frame keeps the probe alive until the answer has arrived.
    Probe* raw = probe.get();
    QObject::connect(&raw->socket, &QTcpSocket::connected, &raw->socket, [raw, where] {
        raw->finish(QStringLiteral("Open: ") + where + QStringLiteral(" answered in ") + QString::number(raw->clock.elapsed())
                    + QStringLiteral(" ms."));
    });
    QObject::connect(&raw->socket, &QTcpSocket::errorOccurred, &raw->socket, [raw, host, port](QAbstractSocket::SocketError error) {
        raw->finish(portErrorText(host, port, error, raw->socket.errorString()));
    });
    raw->timer.setSingleShot(true);
    QObject::connect(&raw->timer, &QTimer::timeout, &raw->timer, [raw, where, seconds] {
        raw->finish(QStringLiteral("No answer from ") + where + QStringLiteral(" within ") + secondsText(seconds)
                    + QStringLiteral(" seconds (filtered or down)."));
    });
    // Brackets are URL notation, so "[::1]" is connected to as "::1". The answer text keeps the
    // host as it was given.
    QString address = host;
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    // Clock and timer start before the connect call, so the reported milliseconds and the timeout
    // both include the name lookup. The signals are connected earlier still, so no outcome can be
    // missed.
    raw->clock.start();
    raw->timer.start(static_cast<int>(seconds * 1000));
    raw->socket.connectToHost(address, static_cast<quint16>(port));
    QString text = co_await answer;
    co_return text;
}

// Any HTTP status is a normal answer, 404 and 500 included. Only a request that ends without a
// status, for example because the host was not found, is thrown as an error.
QCoro::Task<QString> NetworkPlug::check(QString urlText, QString method) const
{
    // The reply is a child of this manager, so the manager has to live until the reply has been
    // read.
    auto manager = std::make_unique<QNetworkAccessManager>();
    // Set before the request is sent so that it applies to it. It limits the time without any
    // transfer, not the whole request, so a slow but steady body may take longer.
    manager->setTransferTimeout(static_cast<int>(m_options.httpTimeout * 1000));
    QNetworkRequest request{QUrl(urlText)};
    // Every hop is recorded at "redirected". Qt 6.4 ends a user-verified chain of two hops with an
    // empty reply, so the automatic policy follows them (never from https down to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = method == QLatin1String("HEAD") ? manager->head(request) : manager->get(request);
    // Hops and byte count are shared with the lambdas below and read here after the wait.
    auto hops = std::make_shared<QStringList>();
    auto bytes = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, hops](const QUrl& next) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        *hops << QString::number(status) + QLatin1Char(' ') + next.toString();
    });
    // The body is counted and dropped, never kept.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, bytes] { *bytes += reply->readAll().size(); });
    co_await qCoro(reply).waitForFinished();
    *bytes += reply->readAll().size();
    // Covers the whole exchange, with redirects and the body, not just the time to the first byte.
    const qint64 ms = clock.elapsed();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // The error text is copied while the reply is certainly there. deleteLater() only marks it
        // for the event loop, so asking for its error code afterwards still works.
        const QString error = reply->errorString();
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError)
            co_return QStringLiteral("No HTTP response.");
        throw ToolError::failed(error);
    }
    QStringList lines{QStringLiteral("HTTP ") + QString::number(status.toInt()) + QStringLiteral(" in ") + QString::number(ms)
                      + QStringLiteral(" ms \u00b7 ") + QString::number(*bytes) + QStringLiteral(" bytes")};
    if (!hops->isEmpty())
        lines << QStringLiteral("Redirects: ") + hops->join(QStringLiteral(" \u2192 "));
    QList<QNetworkReply::RawHeaderPair> headers = reply->rawHeaderPairs();
    // Names are compared byte by byte, so capitals sort before small letters. The stable sort
    // keeps headers of the same name in the order they came.
    std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : headers)
        lines << QString::fromUtf8(name) + QStringLiteral(": ") + QString::fromUtf8(value);
    reply->deleteLater();
    co_return lines.join(QLatin1Char('\n'));
}

} // namespace tmk
