#include "plugs/servers/JobsPlug.h"

#include "platform/Graphemes.h"
#include "platform/Notifications.h"
#include "platform/ProcessRunner.h"
#include "platform/StreamDecoder.h"
#include "platform/TimeTexts.h"
#include "plugs/servers/SSHEndpoint.h"
#include "safety/ShellCommandRisk.h"
#include "tools/ActivityFrames.h"
#include "tools/ResolveConnection.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"

#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>

#include <qcoro/qcoroprocess.h>

#include <algorithm>
#include <chrono>

namespace tmk {

namespace {

constexpr qsizetype trimBatch = 256 * 1024; // the front is cut in batches, not per chunk

QJsonObject stringProperty(const QString& description)
{
    return {{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("description"), description}};
}

ToolSpec spec(QString name, QString title, QString summary, QJsonObject properties, QStringList required, bool readOnly)
{
    ToolSpec tool;
    tool.name = std::move(name);
    tool.title = std::move(title);
    tool.summary = std::move(summary);
    tool.properties = std::move(properties);
    tool.required = std::move(required);
    tool.readOnly = readOnly;
    tool.plug = QStringLiteral("jobs");
    return tool;
}

QString required(const QString& name, const QJsonObject& arguments)
{
    QString value = ToolArgs::string(name, arguments).value_or(QString());
    if (value.isEmpty())
        throw ToolError::missing(name);
    return value;
}

Prepared readOnly(QString title, QString input)
{
    Prepared p;
    p.title = std::move(title);
    p.input = std::move(input);
    p.risk = Risk::Read;
    p.reason = QStringLiteral("Reads only");
    return p;
}

RunOutput textOutput(QString text)
{
    RunOutput output;
    output.result = MCPToolResult::ok(std::move(text));
    return output;
}

} // namespace

JobsPlug::Job::~Job()
{
    if (process) {
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(2000);
        }
        delete process;
    }
}

JobsPlug::JobsPlug(Store& store, Options options) : m_store(store), m_options(std::move(options)) {}

JobsPlug::~JobsPlug()
{
    *m_alive = false;
}

Notifications& JobsPlug::notifier() const
{
    return m_options.notifier ? *m_options.notifier : Notifications::shared();
}

QList<ToolSpec> JobsPlug::tools() const
{
    return {
        spec(QStringLiteral("job_start"), QStringLiteral("Start a background job"),
             QStringLiteral("Start a long command on a saved server and return at once with a job id (builds, migrations, backups). Check it with job_status."),
             {{QStringLiteral("target"), stringProperty(QStringLiteral("Which server."))},
              {QStringLiteral("command"), stringProperty(QStringLiteral("Shell command."))},
              {QStringLiteral("name"), stringProperty(QStringLiteral("Short label."))}},
             {QStringLiteral("target"), QStringLiteral("command")}, false),
        spec(QStringLiteral("job_status"), QStringLiteral("Job status"),
             QStringLiteral("Whether a background job is running or finished, its exit code and the last part of its output."),
             {{QStringLiteral("id"), stringProperty(QStringLiteral("Job id."))},
              {QStringLiteral("tail"),
               ToolSpec::integerProperty(QStringLiteral("Characters of output to return. Default 4000."), 100, 100000)}},
             {QStringLiteral("id")}, true),
        spec(QStringLiteral("job_list"), QStringLiteral("List jobs"), QStringLiteral("Background jobs and watchers."), {}, {}, true),
        spec(QStringLiteral("job_stop"), QStringLiteral("Stop a job or watcher"), QStringLiteral("Stop a background job or a watcher."),
             {{QStringLiteral("id"), stringProperty(QStringLiteral("Job or watcher id."))}}, {QStringLiteral("id")}, false),
    };
}

QCoro::Task<Prepared> JobsPlug::prepare(QString tool, QJsonObject arguments, MCPClient)
{
    std::weak_ptr<bool> alive = m_alive;
    if (tool == QLatin1String("job_start")) {
        const QString target = required(QStringLiteral("target"), arguments);
        const Connection server = resolveConnection(target, {ConnectionKind::Ssh}, m_store);
        const QString command = required(QStringLiteral("command"), arguments);
        const QString name = arguments.contains(QStringLiteral("name"))
            ? ToolArgs::string(QStringLiteral("name"), arguments).value_or(QString())
            : command.left(40);
        const ShellCommandRisk verdict = classifyShellCommand(command);
        Prepared p;
        p.title = QStringLiteral("Start job on ") + server.name;
        p.input = command;
        p.risk = verdict.risk;
        p.reason = verdict.reason;
        p.connection = server;
        ApprovalPreview preview;
        preview.summary = QStringLiteral("Runs in the background: ") + name;
        preview.note = QStringLiteral("Commands can't be undone automatically.");
        p.preview = [preview]() -> QCoro::Task<std::optional<ApprovalPreview>> { co_return preview; };
        p.run = [this, alive, server, command, name](ToolContext context) -> QCoro::Task<RunOutput> {
            if (alive.expired())
                throw ToolError::failed(QStringLiteral("Unavailable."));
            RunOutput output = co_await start(server, command, name, context.eventID);
            co_return output;
        };
        co_return p;
    }
    if (tool == QLatin1String("job_status")) {
        const QString id = required(QStringLiteral("id"), arguments);
        const qint64 tail = std::clamp<qint64>(ToolArgs::integer(QStringLiteral("tail"), arguments).value_or(4000), 100, 100000);
        Prepared p = readOnly(QStringLiteral("Job ") + id, id);
        p.run = [this, alive, id, tail](ToolContext) -> QCoro::Task<RunOutput> {
            if (alive.expired())
                throw ToolError::notFound(QStringLiteral("No job ") + id + QStringLiteral("."));
            co_return status(id, tail);
        };
        co_return p;
    }
    if (tool == QLatin1String("job_list")) {
        Prepared p = readOnly(QStringLiteral("List jobs"), QString());
        p.run = [this, alive](ToolContext) -> QCoro::Task<RunOutput> {
            co_return textOutput(alive.expired() ? QStringLiteral("No jobs or watchers.") : list());
        };
        co_return p;
    }
    if (tool == QLatin1String("job_stop")) {
        const QString id = required(QStringLiteral("id"), arguments);
        Prepared p;
        p.title = QStringLiteral("Stop ") + id;
        p.input = id;
        p.risk = Risk::Write;
        p.reason = QStringLiteral("Stops background work");
        p.run = [this, alive, id](ToolContext) -> QCoro::Task<RunOutput> {
            if (alive.expired())
                throw ToolError::notFound(QStringLiteral("No job or watcher ") + id + QStringLiteral("."));
            co_return textOutput(stop(id));
        };
        co_return p;
    }
    throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QStringLiteral("."));
}

QString JobsPlug::newId() const
{
    // Drawn again on a clash, so a new job never replaces or hides another.
    for (;;) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
        if (!m_jobs.contains(id))
            return id;
    }
}

QCoro::Task<RunOutput> JobsPlug::start(Connection server, QString command, QString name, QUuid eventID)
{
    auto job = std::make_shared<Job>();
    job->id = newId();
    job->name = name;
    job->server = server.name;
    job->command = command;
    job->started = now();
    job->eventID = eventID;
    job->decoder = std::make_unique<StreamDecoder>();
    m_jobs.insert(job->id, job);

    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<Job> weak = job;
    std::optional<SSHEndpoint> endpoint;
    QString failure;
    try {
        endpoint = co_await SSHEndpoint::make(server, m_store);
    } catch (const SSHError& e) {
        failure = e.description();
    }
    if (alive.expired())
        throw ToolError::failed(QStringLiteral("Unavailable."));
    if (!endpoint) {
        // A job that never ran is finished, not running forever; nothing is posted for it.
        if (auto held = weak.lock()) {
            held->exitCode = -1;
            held->output = failure;
        }
        throw ToolError::failed(failure);
    }

    auto* process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), ProcessRunner::searchPath());
    for (auto it = endpoint->environment.cbegin(); it != endpoint->environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(SSHEndpoint::sshProgram());
    process->setArguments(endpoint->commandArguments(command));
    const qsizetype cap = m_options.outputCap;
    QObject::connect(process, &QProcess::readyRead, process, [weak, process, cap] {
        const std::shared_ptr<Job> held = weak.lock();
        if (!held)
            return;
        const QString chunk = held->decoder->decodePiece(process->readAll());
        if (chunk.isEmpty())
            return;
        held->output += chunk;
        if (held->output.size() > cap + trimBatch)
            trimFront(held->output, cap);
        if (!held->eventID.isNull())
            streamOutputToActivityLog(chunk, held->eventID);
    });
    QObject::connect(process, &QProcess::finished, process, [this, alive, weak, process](int exitCode, QProcess::ExitStatus) {
        const std::shared_ptr<Job> held = weak.lock();
        if (!held || alive.expired())
            return;
        const QString rest = held->decoder->decodePiece(process->readAll()) + held->decoder->finish();
        if (!rest.isEmpty()) {
            held->output += rest;
            if (!held->eventID.isNull())
                streamOutputToActivityLog(rest, held->eventID);
        }
        ended(held, exitCode);
    });
    job->process = process;
    process->start();
    if (!process->waitForStarted(10000) && process->error() == QProcess::FailedToStart) {
        const QString error = process->errorString();
        job->exitCode = -1;
        job->output = error;
        throw ToolError::failed(error);
    }
    co_return textOutput(QStringLiteral("Started job ") + job->id + QStringLiteral(" on ") + job->server
                         + QStringLiteral(". Check it with job_status id ") + job->id + QStringLiteral("."));
}

void JobsPlug::ended(const std::shared_ptr<Job>& job, int exitCode)
{
    if (job->exitCode)
        return;
    trimFront(job->output, m_options.outputCap);
    job->exitCode = exitCode;
    if (m_quitting)
        return;
    const QString title = (exitCode == 0 ? QStringLiteral("Job finished: ") : QStringLiteral("Job failed: ")) + job->name;
    notifier().post(title, QStringLiteral("On ") + job->server + QStringLiteral(", exit ") + QString::number(exitCode) + QStringLiteral("."));
}

void JobsPlug::trimFront(QString& text, qsizetype cap)
{
    if (text.size() <= cap)
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(text.size() - cap);
    if (!finder.isAtBoundary())
        finder.toNextBoundary();
    const qsizetype cut = finder.position() < 0 ? text.size() - cap : finder.position();
    text.remove(0, cut);
}

RunOutput JobsPlug::status(const QString& id, qint64 tail) const
{
    const auto found = m_jobs.constFind(id);
    if (found == m_jobs.cend())
        throw ToolError::notFound(QStringLiteral("No job ") + id + QStringLiteral("."));
    const Job& job = **found;
    const QString state = job.exitCode
        ? QStringLiteral("finished with exit ") + QString::number(*job.exitCode)
        : QStringLiteral("running for ") + durationText(job.started.msecsTo(now()) / 1000.0);
    RunOutput output = textOutput(QStringLiteral("Job ") + job.id + QStringLiteral(" \"") + job.name + QStringLiteral("\" on ")
                                  + job.server + QStringLiteral(": ") + state + QLatin1Char('\n')
                                  + graphemes::suffix(job.output, tail));
    output.result.structured = QJsonObject{
        {QStringLiteral("running"), !job.exitCode.has_value()},
        {QStringLiteral("exitCode"), job.exitCode ? QJsonValue(*job.exitCode) : QJsonValue(QJsonValue::Null)},
    };
    return output;
}

QString JobsPlug::list() const
{
    QList<std::shared_ptr<Job>> jobs = m_jobs.values();
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a->started > b->started; });
    QStringList lines;
    for (const auto& job : jobs)
        lines << job->id + QStringLiteral(" job \"") + job->name + QStringLiteral("\" on ") + job->server + QStringLiteral(": ")
                + (job->exitCode ? QStringLiteral("exit ") + QString::number(*job->exitCode) : QStringLiteral("running"));
    return lines.isEmpty() ? QStringLiteral("No jobs or watchers.") : lines.join(QLatin1Char('\n'));
}

QString JobsPlug::stop(const QString& id)
{
    const auto found = m_jobs.constFind(id);
    if (found == m_jobs.cend())
        throw ToolError::notFound(QStringLiteral("No job or watcher ") + id + QStringLiteral("."));
    const Job& job = **found;
    if (job.process && !job.exitCode && job.process->state() != QProcess::NotRunning)
        job.process->terminate();
    return QStringLiteral("Stopping job ") + id + QStringLiteral(".");
}

QCoro::Task<> JobsPlug::shutdown()
{
    m_quitting = true;
    QList<std::shared_ptr<Job>> running;
    for (const auto& job : std::as_const(m_jobs)) {
        if (job->process && job->process->state() != QProcess::NotRunning) {
            job->process->terminate();
            running << job;
        }
    }
    for (const auto& job : running) {
        QProcess* process = job->process;
        const bool ended = co_await qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        if (!ended && process->state() != QProcess::NotRunning) {
            process->kill();
            co_await qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        }
    }
}

} // namespace tmk
