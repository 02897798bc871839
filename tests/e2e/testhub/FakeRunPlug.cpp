/*
 * Offers the hub three tools whose runs leave their trace in files. prepare() checks a call
 * against the saved connections and returns a Prepared holding its title, its risk and coroutines
 * that do nothing until they are called. For a write, the snapshot coroutine builds an UndoRecord,
 * run returns whatever undo its context carries, and undo() hands a record on to putBack(). Run
 * and undo lines pass through logRun(), which looks up its path in the environment at each call.
 */
#include "FakeRunPlug.h"

#include "tools/ToolArgs.h"
#include "tools/ToolError.h"
#include "state/Store.h"

#include <QFile>
#include <QJsonDocument>

#include <qcoro/qcorotimer.h>

namespace tmk {

namespace {

// tools() announces these names and prepare() compares against the same constants, so the two
// cannot drift apart.
const QString readTool = QStringLiteral("fake_read");
const QString writeTool = QStringLiteral("fake_write");
const QString uiStateTool = QStringLiteral("fake_ui_state");

ToolSpec spec(const QString& name, const QString& title, bool readOnly)
{
    ToolSpec tool;
    tool.name = name;
    tool.title = title;
    tool.summary = readOnly ? QStringLiteral("Reads nothing from a saved connection (test plug).")
                            : QStringLiteral("Changes nothing on a saved connection, with an undo point (test plug).");
    tool.properties = QJsonObject{
        {QStringLiteral("target"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("description"), QStringLiteral("Saved connection name.")}}},
        {QStringLiteral("input"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                     {QStringLiteral("description"), QStringLiteral("Any text.")}}},
    };
    tool.required = QStringList{QStringLiteral("target")};
    tool.readOnly = readOnly;
    tool.hot = true;
    tool.plug = QStringLiteral("fake");
    return tool;
}

void logRun(const QString& line, const QString& suffix = {})
{
    const QString path = qEnvironmentVariable("TMK_FAKE_RUN_LOG");
    // Without this return, an empty path plus ".waiting" would create a file of that name in the
    // working directory.
    if (path.isEmpty())
        return;
    QFile file(path + suffix);
    // Append keeps earlier lines, and the file closes on return, so another process can read the
    // line at once. A failed open drops the line silently.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

void FakeRunPlug::logWaiting(const QString& input)
{
    logRun(input, QStringLiteral(".waiting"));
}

QString FakeRunPlug::id() const
{
    return QStringLiteral("fake");
}

QList<ToolSpec> FakeRunPlug::tools() const
{
    // Built by spec() for the shared fields, then stripped of its arguments, because prepare()
    // answers this tool before it looks for a target.
    ToolSpec ui = spec(uiStateTool, QStringLiteral("Fake UI state"), true);
    ui.summary = QStringLiteral("What the test hub's windows show (test plug).");
    ui.properties = QJsonObject{};
    ui.required = QStringList{};
    return {spec(readTool, QStringLiteral("Fake read"), true), spec(writeTool, QStringLiteral("Fake write"), false), ui};
}

QCoro::Task<Prepared> FakeRunPlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    Q_UNUSED(client);
    if (tool == uiStateTool) {
        Prepared prepared;
        prepared.title = QStringLiteral("Fake UI state");
        prepared.risk = Risk::Read;
        prepared.run = [](ToolContext) -> QCoro::Task<RunOutput> {
            RunOutput output;
            // Asked when the call runs, not when it is prepared. Calling an unset std::function
            // would throw, so the answer is then "{}".
            const QJsonObject state = uiState ? uiState() : QJsonObject{};
            output.result = MCPToolResult::ok(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
            co_return output;
        };
        co_return prepared;
    }
    const std::optional<QString> target = ToolArgs::string(QStringLiteral("target"), arguments);
    if (!target)
        throw ToolError::missing(QStringLiteral("target"));
    std::optional<Connection> connection;
    // The loop does not stop at a match: of two connections with the same name, the last one wins.
    // Names compare case-sensitively.
    for (const Connection& saved : m_store.connections()) {
        if (saved.name == *target)
            connection = saved;
    }
    if (!connection)
        throw ToolError::notFound(QStringLiteral("No connection named \"%1\".").arg(*target));
    const QString input = ToolArgs::string(QStringLiteral("input"), arguments).value_or(QString());
    const bool write = tool == writeTool;
    // Checked after the target, so an unknown tool with an unknown connection reports the
    // connection.
    if (!write && tool != readTool)
        throw ToolError::notFound(QStringLiteral("The fake plug has no tool named \"%1\".").arg(tool));

    Prepared prepared;
    prepared.title = (write ? QStringLiteral("Fake write on ") : QStringLiteral("Fake read on ")) + connection->name;
    prepared.input = input;
    prepared.risk = write ? Risk::Write : Risk::Read;
    prepared.reason = write ? QStringLiteral("The fake write changes the connection.") : QString();
    prepared.connection = connection;
    if (write) {
        const Connection on = *connection;
        prepared.snapshot = [on]() -> QCoro::Task<std::optional<UndoRecord>> {
            UndoRecord record;
            record.kind = UndoRecord::Kind::sql;
            record.connectionID = on.id;
            record.connectionName = on.name;
            record.summary = QStringLiteral("Fake write on ") + on.name;
            // putBack() does not execute this; it reads just the connection name and the summary.
            record.statements = QStringList{QStringLiteral("SELECT 1")};
            co_return record;
        };
    }
    const QString name = tool;
    const QString on = connection->name;
    // The captures live in the closure, not in the coroutine frame, so the closure must outlive
    // the run: name, on and input are read again after the wait below.
    prepared.run = [name, on, input](ToolContext context) -> QCoro::Task<RunOutput> {
        // Logged before the hold, so a test can see that a held call has begun.
        logRun(name + QLatin1Char(' ') + on + QLatin1Char(' ') + input);
        // Matches anywhere in the text, so "threshold" holds too.
        if (input.contains(QStringLiteral("hold"))) {
            const QString release = qEnvironmentVariable("TMK_FAKE_RUN_LOG") + QStringLiteral(".release");
            // co_await gives the thread back between checks, so other calls can go on meanwhile.
            // The release file is not removed here; while it exists, later holds pass at once.
            while (!QFile::exists(release))
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        }
        RunOutput output;
        output.result = MCPToolResult::ok(name + QStringLiteral(" ran on ") + on + QStringLiteral(": ") + input);
        output.undo = context.undo;
        co_return output;
    };
    co_return prepared;
}

QCoro::Task<QString> FakeRunPlug::undo(UndoRecord record)
{
    return putBack(std::move(record));
}

QCoro::Task<QString> FakeRunPlug::putBack(UndoRecord record)
{
    // For a record made by the snapshot on prod-db, the line reads "undo prod-db Fake write on
    // prod-db".
    logRun(QStringLiteral("undo ") + record.connectionName + QLatin1Char(' ') + record.summary);
    co_return QStringLiteral("the fake write on ") + record.connectionName + QStringLiteral(" was put back");
}

} // namespace tmk
