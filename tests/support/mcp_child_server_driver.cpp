// mcp_child_server_driver: the one scripted child MCP server of the tests. It speaks
// newline-delimited JSON-RPC on standard input and output and writes its replies itself, so it
// can misbehave on purpose. Its arguments script it:
//
//   tools       --tools N          list N tools "tool1".."toolN" instead of the six below
//               --page N           at most N tools per tools/list page
//               --cursor KIND      the next page's cursor: string (default), null or number
//               --fail-later-pages answer tools/list with a cursor by an error
//               --hinted           list four tools with hints instead: both (read-only and
//                                  destructive), readonly, destructive and plain
//               The six tools: echo {message}, image (a PNG without mimeType), fail (isError),
//               env {name} (reports one variable), write {text}, sleep {ms}.
//   framing     --split            each reply in two writes 200 ms apart
//               --pair             each tools/call reply held back and written with the next one
//               --noise            before each reply: an empty line, plain text, a JSON array,
//                                  a notification and a request with a string id
//               --request-id N     before the reply to request N, a request of its own with id N
//   replies     --delay METHOD=MS  wait before answering METHOD
//               --silent METHOD    never answer METHOD
//               --error METHOD     answer METHOD with an error without a message
//               --result-not-object METHOD   answer METHOD with "result": 7
//               --error-env NAME   those errors carry the message "rejected <value of NAME>"
//   ends        --stderr TEXT      write TEXT on standard error at start
//               --stderr-split TEXT  the same in two writes 200 ms apart, cut inside its first
//                                  character of more than one byte
//               --exit-after METHOD    exit (code 3) on receiving METHOD, unanswered
//               --abort-after METHOD   abort() on receiving METHOD
//               --flood BYTES      on tools/call, write BYTES bytes without a line feed
//   processes   --grandchild       start a grandchild that sleeps (and says its pid on stderr)
//               --ignore-term      ignore SIGTERM, in the grandchild too
//               --linger           keep running for 300 s once standard input ends
//   --log FILE  every line received, one per line
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

struct Script {
    int tools = -1;
    int page = 1000000;
    QString cursor = QStringLiteral("string");
    bool split = false;
    bool pair = false;
    bool failLaterPages = false;
    bool hinted = false;
    bool noise = false;
    std::optional<qint64> requestID;
    QMap<QString, int> delay;
    QStringList silent;
    QStringList error;
    QStringList resultNotObject;
    QString errorEnv;
    QString stderrText;
    bool stderrSplit = false;
    QString exitAfter;
    QString abortAfter;
    qint64 flood = 0;
    bool grandchild = false;
    bool ignoreTerm = false;
    bool linger = false;
    QString log;
};

Script script;
FILE* logFile = nullptr;
QByteArray heldBack;

bool writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void writeRaw(const QByteArray& bytes)
{
    if (!writeAll(STDOUT_FILENO, bytes))
        std::exit(0);
}

QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

void reply(const QJsonObject& message, bool mayPair)
{
    if (script.noise) {
        writeRaw("\n");
        writeRaw("some log text on standard output\n");
        writeRaw("[1,2,3]\n");
        writeRaw(R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info"}})" "\n");
        writeRaw(R"({"jsonrpc":"2.0","id":"s1","method":"roots/list"})" "\n");
    }
    const QByteArray bytes = line(message);
    if (script.pair && mayPair) {
        if (heldBack.isEmpty()) {
            heldBack = bytes;
            return;
        }
        writeRaw(heldBack + bytes);
        heldBack.clear();
        return;
    }
    if (script.split) {
        const qsizetype half = bytes.size() / 2;
        writeRaw(bytes.left(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writeRaw(bytes.mid(half));
        return;
    }
    writeRaw(bytes);
}

QJsonObject text(const QString& value, bool isError = false)
{
    QJsonObject result{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", value}}}}};
    if (isError)
        result.insert("isError", true);
    return result;
}

QJsonArray allTools()
{
    QJsonArray tools;
    if (script.tools >= 0) {
        for (int i = 1; i <= script.tools; ++i)
            tools.append(QJsonObject{{"name", QStringLiteral("tool%1").arg(i)}, {"inputSchema", QJsonObject{{"type", "object"}}}});
        return tools;
    }
    const auto tool = [](const char* name, const char* description, QJsonObject properties, QJsonObject annotations) {
        return QJsonObject{{"name", name},
                           {"description", description},
                           {"inputSchema", QJsonObject{{"type", "object"}, {"properties", properties}}},
                           {"annotations", annotations}};
    };
    if (script.hinted) {
        tools.append(tool("both", "", {}, {{"readOnlyHint", true}, {"destructiveHint", true}}));
        tools.append(tool("readonly", "", {}, {{"readOnlyHint", true}}));
        tools.append(tool("destructive", "", {}, {{"destructiveHint", true}}));
        tools.append(tool("plain", "", {}, {}));
        return tools;
    }
    const QJsonObject readOnly{{"readOnlyHint", true}};
    tools.append(tool("echo", "Says the message back", {{"message", QJsonObject{{"type", "string"}}}}, readOnly));
    tools.append(tool("image", "A tiny picture", {}, readOnly));
    tools.append(tool("fail", "Always fails", {}, readOnly));
    tools.append(tool("env", "Reports one variable", {{"name", QJsonObject{{"type", "string"}}}}, readOnly));
    tools.append(tool("write", "Changes something", {{"text", QJsonObject{{"type", "string"}}}}, {}));
    tools.append(tool("sleep", "Waits", {{"ms", QJsonObject{{"type", "integer"}}}}, readOnly));
    return tools;
}

QJsonObject listPage(const QJsonObject& params)
{
    const QJsonArray tools = allTools();
    int start = 0;
    const QString cursor = params.value("cursor").toString();
    if (cursor.startsWith("page"))
        start = cursor.mid(4).toInt();
    QJsonArray page;
    for (int i = start; i < tools.size() && i < start + script.page; ++i)
        page.append(tools.at(i));
    QJsonObject result{{"tools", page}};
    const int next = start + script.page;
    if (next < tools.size()) {
        if (script.cursor == "null")
            result.insert("nextCursor", QJsonValue::Null);
        else if (script.cursor == "number")
            result.insert("nextCursor", next);
        else
            result.insert("nextCursor", QStringLiteral("page%1").arg(next));
    }
    return result;
}

QJsonObject call(const QJsonObject& params)
{
    const QString name = params.value("name").toString();
    const QJsonObject arguments = params.value("arguments").toObject();
    if (name == "echo")
        return text(arguments.value("message").toString());
    if (name == "image") {
        static const char* png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
        return QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "image"}, {"data", png}}}}};
    }
    if (name == "fail")
        return text("it failed", true);
    if (name == "env") {
        const QByteArray variable = arguments.value("name").toString().toLocal8Bit();
        const char* value = std::getenv(variable.constData());
        QJsonObject result = text(value ? QString::fromLocal8Bit(value) : QStringLiteral("(unset)"));
        result.insert("structuredContent", QJsonObject{{"value", value ? QString::fromLocal8Bit(value) : QString()}});
        return result;
    }
    if (name == "write")
        return text(QStringLiteral("wrote ") + arguments.value("text").toString());
    if (name == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(arguments.value("ms").toInt()));
        return text("slept");
    }
    return text(QStringLiteral("no tool ") + name, true);
}

void writeStderr(const QByteArray& bytes)
{
    qsizetype cut = -1;
    if (script.stderrSplit) {
        for (qsizetype i = 0; i < bytes.size() && cut < 0; ++i) {
            if (static_cast<unsigned char>(bytes.at(i)) >= 0xC0)
                cut = i + 1; // after the lead byte
        }
    }
    if (cut < 0) {
        writeAll(STDERR_FILENO, bytes);
        return;
    }
    writeAll(STDERR_FILENO, bytes.left(cut));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    writeAll(STDERR_FILENO, bytes.mid(cut));
}

// About 300 s in short naps, so a signal ends it at once.
void idle()
{
    for (int i = 0; i < 3000; ++i)
        ::usleep(100'000);
}

void startGrandchild()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (script.ignoreTerm)
            std::signal(SIGTERM, SIG_IGN);
        // Holds no pipe of its parent's: only its group ties it to the child.
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        idle();
        ::_exit(0);
    }
    std::fprintf(stderr, "grandchild %d\n", int(pid));
    std::fflush(stderr);
}

void parseArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString flag = QString::fromLocal8Bit(argv[i]);
        const auto next = [&]() { return i + 1 < argc ? QString::fromLocal8Bit(argv[++i]) : QString(); };
        if (flag == "--tools") script.tools = next().toInt();
        else if (flag == "--page") script.page = next().toInt();
        else if (flag == "--cursor") script.cursor = next();
        else if (flag == "--split") script.split = true;
        else if (flag == "--pair") script.pair = true;
        else if (flag == "--fail-later-pages") script.failLaterPages = true;
        else if (flag == "--hinted") script.hinted = true;
        else if (flag == "--noise") script.noise = true;
        else if (flag == "--request-id") script.requestID = next().toLongLong();
        else if (flag == "--delay") {
            const QStringList parts = next().split('=');
            if (parts.size() == 2)
                script.delay.insert(parts[0], parts[1].toInt());
        } else if (flag == "--silent") script.silent.append(next());
        else if (flag == "--error") script.error.append(next());
        else if (flag == "--result-not-object") script.resultNotObject.append(next());
        else if (flag == "--error-env") script.errorEnv = next();
        else if (flag == "--stderr") script.stderrText = next();
        else if (flag == "--stderr-split") {
            script.stderrText = next();
            script.stderrSplit = true;
        }
        else if (flag == "--exit-after") script.exitAfter = next();
        else if (flag == "--abort-after") script.abortAfter = next();
        else if (flag == "--flood") script.flood = next().toLongLong();
        else if (flag == "--grandchild") script.grandchild = true;
        else if (flag == "--ignore-term") script.ignoreTerm = true;
        else if (flag == "--linger") script.linger = true;
        else if (flag == "--log") script.log = next();
    }
}

} // namespace

int main(int argc, char** argv)
{
    parseArguments(argc, argv);
    if (script.ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    if (!script.log.isEmpty())
        logFile = std::fopen(script.log.toLocal8Bit().constData(), "a");
    if (!script.stderrText.isEmpty())
        writeStderr(script.stderrText.toUtf8());
    if (script.grandchild)
        startGrandchild();

    std::string input;
    while (std::getline(std::cin, input)) {
        const QByteArray bytes = QByteArray::fromStdString(input);
        if (logFile) {
            std::fprintf(logFile, "%s\n", bytes.constData());
            std::fflush(logFile);
        }
        const QJsonObject message = QJsonDocument::fromJson(bytes).object();
        const QString method = message.value("method").toString();
        if (!message.contains("id"))
            continue; // notifications are never answered
        const QJsonValue id = message.value("id");
        if (method == script.abortAfter)
            std::abort();
        if (method == script.exitAfter)
            std::exit(3);
        if (method == "tools/call" && script.flood > 0) {
            const QByteArray chunk(1 << 20, 'x');
            for (qint64 left = script.flood; left > 0; left -= chunk.size())
                writeRaw(chunk.left(int(std::min<qint64>(left, chunk.size()))));
            continue;
        }
        if (script.silent.contains(method))
            continue;
        if (script.delay.contains(method))
            std::this_thread::sleep_for(std::chrono::milliseconds(script.delay.value(method)));
        if (script.requestID && id.toInteger() == *script.requestID)
            writeRaw(line(QJsonObject{{"jsonrpc", "2.0"}, {"id", *script.requestID}, {"method", "sampling/createMessage"}}));

        QJsonObject answer{{"jsonrpc", "2.0"}, {"id", id}};
        if (script.error.contains(method)) {
            QJsonObject error{{"code", -32000}};
            if (!script.errorEnv.isEmpty()) {
                const char* value = std::getenv(script.errorEnv.toLocal8Bit().constData());
                error.insert("message", QStringLiteral("rejected ") + QString::fromLocal8Bit(value ? value : ""));
            }
            answer.insert("error", error);
        } else if (script.resultNotObject.contains(method)) {
            answer.insert("result", 7);
        } else if (method == "initialize") {
            answer.insert("result", QJsonObject{{"protocolVersion", "2025-06-18"},
                                                {"capabilities", QJsonObject{{"tools", QJsonObject()}}},
                                                {"serverInfo", QJsonObject{{"name", "mcp-child"}, {"version", "1"}}}});
        } else if (method == "tools/list" && script.failLaterPages && message.value("params").toObject().contains("cursor")) {
            answer.insert("error", QJsonObject{{"code", -32000}, {"message", "no more pages today"}});
        } else if (method == "tools/list") {
            answer.insert("result", listPage(message.value("params").toObject()));
        } else if (method == "tools/call") {
            answer.insert("result", call(message.value("params").toObject()));
        } else {
            answer.insert("error", QJsonObject{{"code", -32601}, {"message", "Method not found"}});
        }
        reply(answer, method == "tools/call");
    }
    if (!heldBack.isEmpty())
        writeRaw(heldBack);
    // Like a server that does not notice its input has gone: only a signal ends it.
    if (script.linger)
        idle();
    return 0;
}
