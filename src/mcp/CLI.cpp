/*
 * Turns one short command line into a JSON-RPC request, sends it over the application's socket and
 * prints the answer. main() runs the steps in order: plan() looks the first word up in a table and
 * yields either a request or a ready exit, send() exchanges one line each way, and printResult()
 * or printToolList() builds the Exit that finish() writes out before ending the process. Planning,
 * parsing and printing only return values; descriptors are touched in send() and finish() alone.
 */
#include "mcp/CLI.h"

#include "platform/Json.h"
#include "platform/UnixSignals.h"
#include "mcp/MCPBridge.h"
#include "mcp/SocketClient.h"

#include <QJsonArray>

#include <cerrno>
#include <unistd.h>

namespace tmk {

namespace {

QByteArray line(const char* text) { return QByteArray(text) + '\n'; }

// Exit code 2 marks a command line that could not become a request. The usage goes to standard
// error here, so standard output stays empty for scripts.
CLI::Exit usageFailure(const QByteArray& first)
{
    return {2, {}, first + "\n\n" + CLI::usage() + '\n'};
}

// One row of the command table: the words that select it, the fewest arguments accepted after that
// word, the tool to call, and how the arguments map to the tool's keys.
struct Command {
    QStringList words;
    int minimum;
    // Empty for Tools, which sends a different method, and for Call, which takes the tool name
    // from the command line.
    QString tool;
    enum class Shape { TargetAndJoined, Target, TargetAndSecond, Url, OptionalKind, Empty, Tools, Call } shape;
    QString second; // the key of the second argument, when there is one
};

// Each minimum must cover the highest rest.at() index that plan() reads unchecked for the row's
// shape, because at() requires a valid index. TargetAndSecond reads at(1), so its rows need 2.
const QList<Command>& commands()
{
    using S = Command::Shape;
    static const QList<Command> table{
        {{"db", "sql", "query"}, 2, "db_query", S::TargetAndJoined, "sql"},
        {{"tables"}, 1, "db_tables", S::Target, {}},
        {{"describe", "desc"}, 2, "db_describe", S::TargetAndSecond, "table"},
        {{"ssh", "run", "exec"}, 2, "ssh_exec", S::TargetAndJoined, "command"},
        {{"cat", "read"}, 2, "ssh_read_file", S::TargetAndSecond, "path"},
        {{"redis"}, 2, "redis_command", S::TargetAndJoined, "command"},
        {{"fetch", "web"}, 1, "web_fetch", S::Url, {}},
        {{"ls", "connections"}, 0, "list_connections", S::OptionalKind, {}},
        {{"overview", "status"}, 0, "tandemark_overview", S::Empty, {}},
        {{"tools"}, 0, {}, S::Tools, {}},
        {{"call"}, 1, {}, S::Call, {}},
    };
    return table;
}

// A missing or non-string value gives empty bytes, so a tool without a title still gets its line
// in the list.
QByteArray textOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString().toUtf8() : QByteArray();
}

// _exit() runs no destructors or exit handlers and flushes no stdio buffers, so the output is
// written straight to the descriptors first.
[[noreturn]] void finish(const CLI::Exit& exit)
{
    if (!exit.out.isEmpty())
        SocketClient::writeAll(STDOUT_FILENO, exit.out);
    if (!exit.err.isEmpty())
        SocketClient::writeAll(STDERR_FILENO, exit.err);
    ::_exit(exit.code);
}

} // namespace

const char* CLI::usage()
{
    return "tmk: use Tandemark from the terminal\n"
           "\n"
           "  tmk db <database> \"<sql>\"            run one SQL statement\n"
           "  tmk tables <database>                list tables\n"
           "  tmk describe <database> <table>      show a table's columns\n"
           "  tmk ssh <server> \"<command>\"         run a command on a server\n"
           "  tmk cat <server> <path>              read a file on a server\n"
           "  tmk redis <redis> \"<command>\"        run a Redis command\n"
           "  tmk fetch <url>                      read a web page as text\n"
           "  tmk ls [kind]                        list saved connections\n"
           "  tmk tools                            list every tool\n"
           "  tmk call <tool> '<json arguments>'   call any tool\n"
           "\n"
           "Names can be loose: \"us\", \"prod eu\", an alias or a tag. Changes may wait for your approval in Tandemark.";
}

// The id can be constant because a run sends one request and reads one reply; parseReply() does
// not compare it.
QJsonObject CLI::toolCall(const QString& name, const QJsonObject& arguments)
{
    return QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("tools/call")},
        {QStringLiteral("params"),
         QJsonObject{
             {QStringLiteral("name"), name},
             {QStringLiteral("arguments"), arguments},
             {QStringLiteral("_meta"),
              QJsonObject{{QStringLiteral("clientInfo"),
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("tmk")}, {QStringLiteral("version"), QStringLiteral("1")}}}}},
         }},
    };
}

QJsonObject CLI::toolListRequest()
{
    return QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("tools/list")},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("_meta"),
                      QJsonObject{{QStringLiteral("clientInfo"),
                                   QJsonObject{{QStringLiteral("name"), QStringLiteral("tmk")}, {QStringLiteral("version"), QStringLiteral("1")}}}}}}},
    };
}

// On return exactly one of request and exit is set, and main() relies on that. Words match
// exactly, including case.
CLI::Plan CLI::plan(const QStringList& arguments)
{
    Plan plan;
    if (arguments.isEmpty() || arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("--help")
        || arguments.first() == QLatin1String("help")) {
        plan.exit = Exit{0, QByteArray(usage()) + '\n', {}};
        return plan;
    }
    const QString& word = arguments.first();
    const QStringList rest = arguments.mid(1);
    for (const Command& command : commands()) {
        if (!command.words.contains(word))
            continue;
        if (rest.size() < command.minimum) {
            plan.exit = usageFailure("Not enough arguments.");
            return plan;
        }
        using S = Command::Shape;
        QJsonObject args;
        QString tool = command.tool;
        switch (command.shape) {
        case S::TargetAndJoined:
            args.insert(QStringLiteral("target"), rest.at(0));
            // Words split by the shell are joined again with single spaces: "db prod select 1"
            // gives target "prod" and sql "select 1". Longer runs of spaces survive only inside
            // shell quotes.
            args.insert(command.second, rest.mid(1).join(QLatin1Char(' ')));
            break;
        case S::Target:
            args.insert(QStringLiteral("target"), rest.at(0));
            break;
        case S::TargetAndSecond:
            args.insert(QStringLiteral("target"), rest.at(0));
            args.insert(command.second, rest.at(1));
            break;
        case S::Url:
            args.insert(QStringLiteral("url"), rest.at(0));
            break;
        case S::OptionalKind:
            // This shape's minimum is 0, so the argument may be absent; the key is then left out
            // rather than sent empty.
            if (!rest.isEmpty())
                args.insert(QStringLiteral("kind"), rest.at(0));
            break;
        case S::Empty:
            break;
        case S::Tools:
            // The flag tells main() which printer fits the reply. Returning here skips the
            // tools/call wrapping below.
            plan.listTools = true;
            plan.request = toolListRequest();
            return plan;
        case S::Call:
            tool = rest.at(0);
            // Only the word right after the tool name is parsed, so the JSON must arrive as one
            // shell argument. Without it the tool gets an empty object.
            if (rest.size() > 1) {
                const Result<QJsonValue> value = json::parse(rest.at(1).toUtf8());
                if (!value || !value->isObject()) {
                    plan.exit = Exit{2, {}, line("The arguments must be a JSON object.")};
                    return plan;
                }
                args = value->toObject();
            }
            break;
        }
        plan.request = toolCall(tool, args);
        return plan;
    }
    plan.exit = usageFailure("Unknown command \"" + word.toUtf8() + "\".");
    return plan;
}

std::optional<QJsonObject> CLI::parseReply(const QByteArray& received)
{
    const qsizetype newline = received.indexOf('\n');
    // If the connection ended before a newline, everything received is tried as the line; an
    // object cut off midway fails to parse and counts as no answer.
    const QByteArray first = newline < 0 ? received : received.left(newline);
    // Decoding and encoding again replaces invalid UTF-8 with U+FFFD, so stray bytes inside a
    // string do not reach the parser.
    const Result<QJsonValue> value = json::parse(QString::fromUtf8(first).toUtf8());
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

CLI::Exit CLI::printResult(const std::optional<QJsonObject>& reply)
{
    // No answer is a failure, not an empty success: scripts must be able to tell.
    if (!reply)
        return {1, {}, line("Tandemark closed the connection without an answer.")};
    // A JSON-RPC error means the request itself failed and is checked first; a tool's own failure
    // comes as a normal result with isError set.
    const QJsonValue error = reply->value(QLatin1String("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        return {1, {}, (message.isString() ? message.toString().toUtf8() : QByteArray("Error")) + '\n'};
    }
    const QJsonObject result = reply->value(QLatin1String("result")).toObject();
    QList<QByteArray> texts;
    for (const QJsonValue& item : result.value(QLatin1String("content")).toArray()) {
        const QJsonValue text = item.toObject().value(QLatin1String("text"));
        // Items without a string text are skipped. Texts "a" and "b" print as "a", newline, "b",
        // newline; no texts at all print a single newline.
        if (text.isString())
            texts.append(text.toString().toUtf8());
    }
    const QByteArray printed = texts.join('\n') + '\n';
    // Only the boolean true counts as failure. The same text then goes to standard error with code
    // 1.
    if (result.value(QLatin1String("isError")) == QJsonValue(true))
        return {1, {}, printed};
    return {0, printed, {}};
}

CLI::Exit CLI::printToolList(const std::optional<QJsonObject>& reply)
{
    Exit exit;
    if (!reply)
        return exit;
    const QJsonValue result = reply->value(QLatin1String("result"));
    if (!result.isObject())
        return exit;
    const QJsonValue tools = result.toObject().value(QLatin1String("tools"));
    if (!tools.isArray())
        return exit;
    for (const QJsonValue& tool : tools.toArray()) {
        if (!tool.isObject())
            continue;
        const QJsonObject object = tool.toObject();
        // Name and title are separated by a tab, one tool per line, so the list can be cut into
        // columns.
        exit.out += textOf(object, "name") + '\t' + textOf(object, "title") + '\n';
    }
    return exit;
}

std::optional<QJsonObject> CLI::send(const QJsonObject& request)
{
    const int fd = MCPBridge::connect();
    if (fd < 0)
        finish({1, {}, line("Tandemark is not running. Open Tandemark on this computer and try again.")});
    std::optional<QByteArray> text = json::writeCompact(request);
    if (!text) {
        ::close(fd);
        ::_exit(1);
    }
    // The newline ends the request. Compact JSON escapes line breaks inside strings, so no earlier
    // one can split it.
    text->append('\n');
    if (!SocketClient::writeAll(fd, *text)) {
        ::close(fd);
        ::_exit(1);
    }
    QByteArray received;
    char chunk[65536];
    // A reply may arrive in several pieces, so reading goes on until a newline, the end of the
    // stream or an error. The loop sets no time limit of its own, as a call may be waiting for the
    // user's approval.
    while (!received.contains('\n')) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(chunk, n);
    }
    ::close(fd);
    return parseReply(received);
}

void CLI::main(const QStringList& arguments)
{
    // Must come before any write: with SIGPIPE ignored, writing to a closed socket or pipe returns
    // an error instead of killing the process.
    ignoreSigpipe();
    const Plan planned = plan(arguments);
    if (planned.exit)
        finish(*planned.exit);
    const std::optional<QJsonObject> reply = send(*planned.request);
    finish(planned.listTools ? printToolList(reply) : printResult(reply));
}

} // namespace tmk
