/*
 * Runs long SSH commands and URL watches in the background and answers questions about them by id.
 * A job is an ssh process whose signals append to its output until ended() records the exit code.
 * A watch is a polling coroutine that takes turns between fetch() and sleep(), each time suspended
 * on a Wait that an answer, a timer or cancel() finishes. Closures and coroutines hold m_alive
 * weakly and must test it after a suspension before they touch the plug. Finished jobs and watches
 * stay listed, so their state can still be asked for.
 */
#include "plugs/servers/JobsPlug.h"

#include "platform/Graphemes.h"
#include "platform/Notifications.h"
#include "platform/ProcessRunner.h"
#include "platform/StreamDecoder.h"
#include "platform/TimeTexts.h"
#include "plugs/servers/NetworkPlug.h"
#include "plugs/servers/SSHEndpoint.h"
#include "safety/ShellCommandRisk.h"
#include "tools/ActivityFrames.h"
#include "tools/ResolveConnection.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <qcoro/qcoroprocess.h>

#include <algorithm>
#include <chrono>

namespace tmk {

namespace {

// The front is cut in batches of at least this many characters, not per chunk.
constexpr qsizetype trimBatch = 2'000'000;

// Both shown to the user and compared: a watch counts as live while its state equals this text,
// and only then do giving up and shutdown() change it.
const QString watching = QStringLiteral("watching");
const QString stopped = QStringLiteral("stopped");

ToolSpec spec(QString name, QString title, QString summary, QJsonObject properties, QStringList required, bool readOnly)
{
    return ToolSpec::make(QStringLiteral("jobs"), std::move(name), std::move(title), std::move(summary), std::move(properties),
                          std::move(required), readOnly);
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
    // Null when the endpoint failed or is still being made.
    if (process) {
        // Disconnected first, so that the kill below does not run the handlers for a job that is
        // being destroyed.
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Blocks for up to 2 seconds, so that the killed process is collected before its
            // object is deleted.
            process->waitForFinished(2000);
        }
        delete process;
    }
}

void JobsPlug::Wait::finish()
{
    if (over)
        return;
    // Set before resuming: the coroutine runs inside this call and may lead back here, where a
    // second finish must do nothing. The handle is taken out for the same reason, so it is resumed
    // at most once.
    over = true;
    if (std::coroutine_handle<> h = std::exchange(waiter, {}))
        h.resume();
}

// m_context receives the queued wake-ups. It goes away with the plug, and Qt then drops the calls
// still waiting for it.
JobsPlug::JobsPlug(Store& store, Options options)
    : m_store(store), m_options(std::move(options)), m_context(std::make_unique<QObject>())
{
}

JobsPlug::~JobsPlug()
{
    // Every polling task is woken here, finds the plug gone and ends, so none is left suspended.
    m_alive.reset();
    // Each cancel() resumes a task inside this loop. Since m_alive is already gone, the task
    // returns without touching the plug or the list being walked.
    for (const auto& watch : std::as_const(m_watches))
        cancel(*watch);
}

Notifications& JobsPlug::notifier() const
{
    return m_options.notifier ? *m_options.notifier : Notifications::shared();
}

QList<ToolSpec> JobsPlug::tools() const
{
    // The bounds of tail, every_seconds and for_minutes are enforced again in prepare(); a change
    // has to be made in both places.
    return {
        spec(QStringLiteral("job_start"), QStringLiteral("Start a background job"),
             QStringLiteral("Start a long command on a saved server and return at once with a job id (builds, migrations, backups). Check it with job_status."),
             {{QStringLiteral("target"), ToolSpec::stringProperty(QStringLiteral("Which server."))},
              {QStringLiteral("command"), ToolSpec::stringProperty(QStringLiteral("Shell command."))},
              {QStringLiteral("name"), ToolSpec::stringProperty(QStringLiteral("Short label."))}},
             {QStringLiteral("target"), QStringLiteral("command")}, false),
        spec(QStringLiteral("job_status"), QStringLiteral("Job status"),
             QStringLiteral("Whether a background job is running or finished, its exit code and the last part of its output."),
             {{QStringLiteral("id"), ToolSpec::stringProperty(QStringLiteral("Job id."))},
              {QStringLiteral("tail"),
               ToolSpec::integerProperty(QStringLiteral("Characters of output to return. Default 4000."), 100, 100000)}},
             {QStringLiteral("id")}, true),
        spec(QStringLiteral("job_list"), QStringLiteral("List jobs"), QStringLiteral("Background jobs and watchers."), {}, {}, true),
        spec(QStringLiteral("job_stop"), QStringLiteral("Stop a job or watcher"), QStringLiteral("Stop a background job or a watcher."),
             {{QStringLiteral("id"), ToolSpec::stringProperty(QStringLiteral("Job or watcher id."))}}, {QStringLiteral("id")}, false),
        spec(QStringLiteral("watch_url"), QStringLiteral("Watch a URL"),
             QStringLiteral("Check a URL every so often and alert the user (desktop notification, Tandemark activity) when it "
                            "returns a given status or contains a text. Use it for \"tell me when the deploy is live\"."),
             {{QStringLiteral("url"), ToolSpec::stringProperty(QStringLiteral("URL to check."))},
              {QStringLiteral("contains"), ToolSpec::stringProperty(QStringLiteral("Alert when the body contains this."))},
              {QStringLiteral("status"), ToolSpec::integerProperty(QStringLiteral("Alert when the status equals this."), 100, 599)},
              {QStringLiteral("every_seconds"), ToolSpec::integerProperty(QStringLiteral("Default 30."), 5, 3600)},
              {QStringLiteral("for_minutes"), ToolSpec::integerProperty(QStringLiteral("Give up after. Default 60."), 1, 1440)},
              {QStringLiteral("name"), ToolSpec::stringProperty(QStringLiteral("Label."))}},
             {QStringLiteral("url")}, true),
    };
}

QCoro::Task<Prepared> JobsPlug::prepare(QString tool, QJsonObject arguments, MCPClient)
{
    // A Prepared may be run after the plug is gone. Each closure below therefore tests this before
    // it uses the plug.
    std::weak_ptr<bool> alive = m_alive;
    if (tool == QLatin1String("job_start")) {
        const QString target = ToolArgs::requiredString(QStringLiteral("target"), arguments);
        // Looked up now, so that an unknown server fails before the user is asked, and the
        // approval names the server that will be used.
        const Connection server = resolveConnection(target, {ConnectionKind::Ssh}, m_store);
        const QString command = ToolArgs::requiredString(QStringLiteral("command"), arguments);
        // Without a name, the first 40 characters of the command serve as the label.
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
        const QString id = ToolArgs::requiredString(QStringLiteral("id"), arguments);
        // A tail of 50 becomes 100, one of 1,000,000 becomes 100,000, and none at all means 4000.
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
            // With the plug gone there is nothing to list, which is still a proper answer, so no
            // error is thrown here.
            co_return textOutput(alive.expired() ? QStringLiteral("No jobs or watchers.") : list());
        };
        co_return p;
    }
    if (tool == QLatin1String("job_stop")) {
        const QString id = ToolArgs::requiredString(QStringLiteral("id"), arguments);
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
    if (tool == QLatin1String("watch_url")) {
        // Filled while preparing and then used as a template; the running watch is a copy of it.
        auto watch = std::make_shared<Watch>();
        const QString text = ToolArgs::requiredString(QStringLiteral("url"), arguments);
        watch->url = NetworkPlug::httpUrl(text);
        watch->contains = ToolArgs::string(QStringLiteral("contains"), arguments).value_or(QString());
        watch->status = ToolArgs::integer(QStringLiteral("status"), arguments);
        // With neither condition the very first HTTP answer would count as a match.
        if (watch->contains.isEmpty() && !watch->status)
            throw ToolError::invalid(QStringLiteral("Say what to wait for: contains and/or status."));
        // Clamped to the advertised bounds: never a fetch without pause, never a negative wait.
        watch->everySeconds = int(std::clamp<qint64>(ToolArgs::integer(QStringLiteral("every_seconds"), arguments).value_or(30), 5, 3600));
        watch->forMinutes = int(std::clamp<qint64>(ToolArgs::integer(QStringLiteral("for_minutes"), arguments).value_or(60), 1, 1440));
        // The label falls back to the host, and to the text as given when the address has no host.
        if (arguments.contains(QStringLiteral("name")))
            watch->name = ToolArgs::string(QStringLiteral("name"), arguments).value_or(QString());
        else
            watch->name = watch->url.host().isEmpty() ? text : watch->url.host();
        Prepared p;
        p.title = QStringLiteral("Watch ") + watch->name;
        p.input = text;
        p.risk = Risk::Read;
        p.reason = QStringLiteral("Checks a URL");
        p.run = [this, alive, watch](ToolContext) -> QCoro::Task<RunOutput> {
            if (alive.expired())
                throw ToolError::failed(QStringLiteral("Unavailable."));
            // Each run starts a watch of its own, even when one Prepared runs twice.
            co_return textOutput(startWatch(std::make_shared<Watch>(*watch)));
        };
        co_return p;
    }
    throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QStringLiteral("."));
}

QString JobsPlug::newId() const
{
    // Drawn again on a clash, so a new job or watch never replaces or hides another.
    for (;;) {
        // Eight hex digits of a UUID are short enough to type but can clash. Jobs and watches
        // share one set of ids because job_status and job_stop look in both.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
        if (!m_jobs.contains(id) && !watch(id))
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
    // Listed before the first suspension, so job_list shows it while the connection is still being
    // set up. An unset exit code means running.
    m_jobs.insert(job->id, job);

    std::weak_ptr<bool> alive = m_alive;
    // The process handlers hold the job weakly. The job owns the process, so a strong pointer in
    // them would form a circle and neither would ever be freed.
    std::weak_ptr<Job> weak = job;
    std::optional<SSHEndpoint> endpoint;
    QString failure;
    try {
        endpoint = co_await SSHEndpoint::make(server, m_store);
    } catch (const SSHError& e) {
        // Only kept here: the plug may have gone during the wait, and that has to be tested before
        // anything else is done with the result.
        failure = e.description();
    }
    // From here on members are used again, which is allowed only while the plug exists.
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

    // Has no parent; the job owns it from the moment job->process is set.
    auto* process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), ProcessRunner::searchPath());
    // Inserted last, so the endpoint's variables win over inherited ones of the same name.
    for (auto it = endpoint->environment.cbegin(); it != endpoint->environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    // One stream keeps errors and normal output in the order in which they arrive and needs a
    // single decoder.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A command that reads input gets end of file at once instead of waiting forever for someone
    // to type.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(SSHEndpoint::sshProgram());
    process->setArguments(endpoint->commandArguments(command));
    // Copied, because the output handler does not capture the plug and so cannot read its options.
    const qsizetype cap = m_options.outputCap;
    QObject::connect(process, &QProcess::readyRead, process, [weak, process, cap] {
        const std::shared_ptr<Job> held = weak.lock();
        if (!held)
            return;
        const QString chunk = held->decoder->decodePiece(process->readAll());
        if (chunk.isEmpty())
            return;
        held->output += chunk;
        // Cutting the front moves all the rest, so it is done seldom. With a cap of 1,000,000 the
        // text grows past 3,000,000 before it is cut back; with a cap of 5,000,000 it may double.
        if (held->output.size() > cap + std::max(cap, trimBatch))
            trimFront(held->output, cap);
        if (!held->eventID.isNull())
            streamOutputToActivityLog(chunk, held->eventID);
    });
    QObject::connect(process, &QProcess::finished, process, [this, alive, weak, process](int exitCode, QProcess::ExitStatus) {
        const std::shared_ptr<Job> held = weak.lock();
        if (!held || alive.expired())
            return;
        // Takes what arrived together with the end and what the decoder still holds. This must
        // come before ended(), which trims the output for the last time.
        const QString rest = held->decoder->decodePiece(process->readAll()) + held->decoder->finish();
        if (!rest.isEmpty()) {
            held->output += rest;
            if (!held->eventID.isNull())
                streamOutputToActivityLog(rest, held->eventID);
        }
        ended(held, exitCode);
    });
    // Handed over before the start, so the job's destructor cleans up whichever way this goes on.
    job->process = process;
    process->start();
    // Blocks for up to 10 seconds. Running out of time is not a failure by itself; the process
    // then simply goes on. Only a program that could not be started is reported.
    if (!process->waitForStarted(10000) && process->error() == QProcess::FailedToStart) {
        const QString error = process->errorString();
        // QProcess sends no finished signal when the start fails, so the job has to be closed here
        // or it would show as running forever.
        job->exitCode = -1;
        job->output = error;
        throw ToolError::failed(error);
    }
    co_return textOutput(QStringLiteral("Started job ") + job->id + QStringLiteral(" on ") + job->server
                         + QStringLiteral(". Check it with job_status id ") + job->id + QStringLiteral("."));
}

void JobsPlug::ended(const std::shared_ptr<Job>& job, int exitCode)
{
    // Only the first end counts, so the exit code never changes afterwards and the user gets one
    // notification at most.
    if (job->exitCode)
        return;
    // While running, the output may exceed the cap by a whole batch; this brings it back to the
    // cap for good.
    trimFront(job->output, m_options.outputCap);
    job->exitCode = exitCode;
    // Jobs ended by shutdown() itself are recorded but not announced.
    if (m_quitting)
        return;
    const QString title = (exitCode == 0 ? QStringLiteral("Job finished: ") : QStringLiteral("Job failed: ")) + job->name;
    notifier().post(title, QStringLiteral("On ") + job->server + QStringLiteral(", exit ") + QString::number(exitCode) + QStringLiteral("."));
}

void JobsPlug::trimFront(QString& text, qsizetype cap)
{
    if (text.size() <= cap)
        return;
    // Only the characters around the cut are looked at, never the whole output.
    constexpr qsizetype window = 128;
    // With 1000 characters and a cap of 300, the cut is wanted at 700. The finder sees 572 to 828
    // and starts at its own position 128.
    const qsizetype at = text.size() - cap;
    // Near the start there is less text before the cut: at 50, the window begins at 0 and the
    // position is 50.
    const qsizetype from = std::max<qsizetype>(0, at - window);
    const QStringView around = QStringView(text).sliced(from, std::min(text.size() - from, at - from + window));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around.data(), around.size());
    finder.setPosition(at - from);
    // Inside a joined character, such as a letter with its accent, the cut moves forward and never
    // back, so the result stays within the cap.
    if (!finder.isAtBoundary())
        finder.toNextBoundary();
    // The finder reports -1 when it has no position; the plain cut is used then.
    const qsizetype cut = finder.position() < 0 ? at : from + finder.position();
    text.remove(0, cut);
}

RunOutput JobsPlug::status(const QString& id, qint64 tail) const
{
    const auto found = m_jobs.constFind(id);
    if (found == m_jobs.cend()) {
        // Not a job, so the id may belong to a watch. Those answer with text alone, without the
        // structured part.
        if (const std::shared_ptr<Watch> w = watch(id))
            return textOutput(QStringLiteral("Watcher ") + w->name + QStringLiteral(": ") + w->state + QStringLiteral(" after ")
                              + QString::number(w->checks) + QStringLiteral(" checks."));
        throw ToolError::notFound(QStringLiteral("No job ") + id + QStringLiteral("."));
    }
    const Job& job = **found;
    const QString state = job.exitCode
        ? QStringLiteral("finished with exit ") + QString::number(*job.exitCode)
        : QStringLiteral("running for ") + durationText(job.started.msecsTo(now()) / 1000.0);
    // The tail is counted in whole characters as a reader sees them.
    RunOutput output = textOutput(QStringLiteral("Job ") + job.id + QStringLiteral(" \"") + job.name + QStringLiteral("\" on ")
                                  + job.server + QStringLiteral(": ") + state + QLatin1Char('\n')
                                  + graphemes::suffix(job.output, tail));
    // exitCode is null while the job runs, so it cannot be mistaken for an exit with 0.
    output.result.structured = QJsonObject{
        {QStringLiteral("running"), !job.exitCode.has_value()},
        {QStringLiteral("exitCode"), job.exitCode ? QJsonValue(*job.exitCode) : QJsonValue(QJsonValue::Null)},
    };
    return output;
}

QString JobsPlug::list() const
{
    QList<std::shared_ptr<Job>> jobs = m_jobs.values();
    // Ids are random, so the order of m_jobs says nothing about time. Jobs are listed newest
    // first; watches follow in the order they were started.
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a->started > b->started; });
    QStringList lines;
    for (const auto& job : jobs)
        lines << job->id + QStringLiteral(" job \"") + job->name + QStringLiteral("\" on ") + job->server + QStringLiteral(": ")
                + (job->exitCode ? QStringLiteral("exit ") + QString::number(*job->exitCode) : QStringLiteral("running"));
    for (const auto& watch : m_watches)
        lines << watch->id + QStringLiteral(" watch \"") + watch->name + QStringLiteral("\": ") + watch->state;
    return lines.isEmpty() ? QStringLiteral("No jobs or watchers.") : lines.join(QLatin1Char('\n'));
}

QString JobsPlug::stop(const QString& id)
{
    const auto found = m_jobs.constFind(id);
    if (found == m_jobs.cend()) {
        const std::shared_ptr<Watch> w = watch(id);
        if (!w)
            throw ToolError::notFound(QStringLiteral("No job or watcher ") + id + QStringLiteral("."));
        // Resumes the polling task inside this call; it returns without changing the state, which
        // is then set here.
        cancel(*w);
        w->state = stopped;
        return QStringLiteral("Stopped watcher ") + id + QStringLiteral(".");
    }
    const Job& job = **found;
    // Only a request to end. The exit code follows when the process really finishes, which is why
    // the reply says "Stopping" and not "Stopped". A finished job is left as it is.
    if (job.process && !job.exitCode && job.process->state() != QProcess::NotRunning)
        job.process->terminate();
    return QStringLiteral("Stopping job ") + id + QStringLiteral(".");
}

QCoro::Task<> JobsPlug::shutdown()
{
    // Set first, so that neither the jobs ended below nor a late match posts a notification.
    m_quitting = true;
    for (const auto& watch : std::as_const(m_watches)) {
        // A watch that has triggered or given up keeps that state.
        if (watch->state == watching)
            watch->state = stopped;
        cancel(*watch);
    }
    // Holds the jobs across the waits below, so they stay alive and m_jobs is not being walked
    // while other code runs.
    QList<std::shared_ptr<Job>> running;
    for (const auto& job : std::as_const(m_jobs)) {
        if (job->process && job->process->state() != QProcess::NotRunning) {
            // All are asked to end before the first wait, so they wind down side by side and not
            // one after another.
            job->process->terminate();
            running << job;
        }
    }
    for (const auto& job : running) {
        QProcess* process = job->process;
        const bool ended = co_await qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        // A process that ignores the request for 2 seconds is killed and gets 2 more to disappear,
        // so one job can hold this up for about 4 seconds.
        if (!ended && process->state() != QProcess::NotRunning) {
            process->kill();
            co_await qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        }
    }
}

std::shared_ptr<JobsPlug::Watch> JobsPlug::watch(const QString& id) const
{
    for (const auto& watch : m_watches)
        if (watch->id == id)
            return watch;
    return nullptr;
}

QString JobsPlug::startWatch(std::shared_ptr<Watch> watch)
{
    watch->id = newId();
    // Must come before poll(), which holds the watch only weakly: this list is what keeps it
    // alive.
    m_watches << watch;
    poll(watch, m_alive, this);
    return QStringLiteral("Watching ") + watch->url.toString() + QStringLiteral(" every ") + QString::number(watch->everySeconds)
        + QStringLiteral(" s for up to ") + QString::number(watch->forMinutes) + QStringLiteral(" min (id ") + watch->id
        + QStringLiteral("). The user gets a notification when it matches.");
}

void JobsPlug::cancel(Watch& watch)
{
    // Set before the wake-up, as the task tests it the moment it resumes.
    watch.cancelled = true;
    // The polling task wakes at once, sees the stop and ends.
    if (std::shared_ptr<Wait> wait = std::exchange(watch.waiting, {})) {
        // Stops the request or the timer, which then no longer wakes anyone; finish() does that
        // instead, directly within this call. The local pointer keeps the Wait alive meanwhile,
        // and having been taken out of the watch it cannot be cancelled twice.
        if (wait->cancel)
            wait->cancel();
        wait->finish();
    }
}

Detached JobsPlug::poll(std::weak_ptr<Watch> weak, std::weak_ptr<bool> alive, JobsPlug* plug)
{
    QDateTime deadline;
    // The time limit counts from the start of the watch, not from its first answer.
    if (const std::shared_ptr<Watch> watch = weak.lock())
        deadline = plug->now().addSecs(qint64(watch->forMinutes) * 60);
    for (;;) {
        std::shared_ptr<Watch> watch = weak.lock();
        if (alive.expired() || !watch || watch->cancelled)
            co_return;
        // Tested only ahead of a check, so one already under way may still match after the
        // deadline. With 1 minute, a 30 second pause and instant answers, checks run at 0 and 30
        // seconds, and at 60 the watch gives up.
        if (plug->now() >= deadline) {
            if (watch->state == watching)
                watch->state = QStringLiteral("gave up");
            co_return;
        }
        ++watch->checks;
        // Shared with the reply's handlers, which may outlast this coroutine.
        auto fetched = std::make_shared<Fetched>();
        std::shared_ptr<Wait> wait = plug->fetch(watch->url, fetched);
        // Stored so that cancel() can find the wait and end it early.
        watch->waiting = wait;
        watch.reset(); // held weakly while the fetch is under way
        const Resumed answered{wait};
        co_await answered;

        watch = weak.lock();
        // Anything may have happened during the wait. The plug pointer is valid only if this test
        // passes.
        if (alive.expired() || !watch || watch->cancelled)
            co_return;
        watch->waiting.reset();
        // Both tests must hold; the text is compared exactly, letter case included.
        const bool statusHolds = fetched->status && (!watch->status || *watch->status == *fetched->status);
        // Without a wanted status any HTTP answer will do, so a 404 page that contains the text
        // matches too. A request that got no answer never matches.
        if (statusHolds && (watch->contains.isEmpty() || QString::fromUtf8(fetched->body).contains(watch->contains))) {
            plug->matched(*watch, *fetched->status);
            co_return;
        }
        // A failed request sleeps too, before the next check.
        wait = plug->sleep(std::chrono::seconds(watch->everySeconds));
        // Now the pause can be cut short by cancel() as well. It begins after the answer, so slow
        // replies stretch the time between checks.
        watch->waiting = wait;
        watch.reset();
        const Resumed slept{wait};
        co_await slept;
    }
}

std::shared_ptr<JobsPlug::Wait> JobsPlug::fetch(const QUrl& url, std::shared_ptr<Fetched> fetched)
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Redirects are followed, but never from https to plain http.
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        m_network->setTransferTimeout(static_cast<int>(m_options.watchTimeout * 1000));
    }
    struct Reading {
        bool cut = false;     // the cap was reached and reading stopped there
        bool dropped = false; // the watch was stopped; the answer goes nowhere
    };
    auto reading = std::make_shared<Reading>();
    auto wait = std::make_shared<Wait>();
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, fetched, reading] {
        if (reading->cut || reading->dropped)
            return;
        // Reads only what is still missing up to the cap, so the body cannot grow beyond it.
        fetched->body += reply->read(watchBodyCap - fetched->body.size());
        if (fetched->body.size() >= watchBodyCap) {
            // Set before abort(), which sends the finished signal at once: the handler must
            // already see that this was a full body and not a broken transfer.
            reading->cut = true;
            reply->abort();
        }
    });
    QPointer<QObject> context = m_context.get();
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, fetched, reading, wait, context] {
        // Inside the reply's own signal a direct delete is not allowed.
        reply->deleteLater();
        if (reading->dropped || !context)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        // Picks up what came in after the last readyRead. After a cut nothing more is wanted.
        if (!reading->cut && reply->isOpen())
            fetched->body += reply->read(watchBodyCap - fetched->body.size());
        // An HTTP error status is still an answer; a refused, timed-out or broken transfer is none.
        const bool failed = !reading->cut && error != QNetworkReply::NoError
            && (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
        // Otherwise the status stays empty, which poll() takes as no answer. A page stopped at the
        // cap counts, and the part that was read is searched.
        if (status.isValid() && !failed)
            fetched->status = status.toInt();
        // Queued, so the polling task resumes outside the reply's signal handler, and not at all
        // once the plug is gone.
        QMetaObject::invokeMethod(context, [wait] { wait->finish(); }, Qt::QueuedConnection);
    });
    wait->cancel = [reply = QPointer<QNetworkReply>(reply), reading] {
        // Also set before abort(), for the same reason: the finished handler must leave the wait
        // alone, since cancel() finishes it itself.
        reading->dropped = true;
        if (reply)
            reply->abort();
    };
    return wait;
}

std::shared_ptr<JobsPlug::Wait> JobsPlug::sleep(std::chrono::seconds seconds)
{
    auto wait = std::make_shared<Wait>();
    QPointer<QObject> context = m_context.get();
    // Holds the Wait weakly: whoever keeps this function may also be held by the Wait through its
    // cancel, and strong pointers could keep each other alive forever.
    std::function<void()> done = [weak = std::weak_ptr<Wait>(wait), context] {
        if (context)
            QMetaObject::invokeMethod(context, [weak] {
                if (const std::shared_ptr<Wait> held = weak.lock())
                    held->finish();
            }, Qt::QueuedConnection);
    };
    // A sleep from the options takes the place of the timer; it returns the function that cancels
    // it.
    if (m_options.sleep) {
        wait->cancel = m_options.sleep(seconds, std::move(done));
        return wait;
    }
    // A child of the context, so a pause still running ends with the plug.
    auto* timer = new QTimer(m_context.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, done] {
        timer->deleteLater();
        done();
    });
    timer->start(seconds);
    // The timer deletes itself after firing, hence the guarded pointer.
    wait->cancel = [timer = QPointer<QTimer>(timer)] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    };
    return wait;
}

void JobsPlug::matched(Watch& watch, int status)
{
    // Recorded even while quitting; only the notification is left out then.
    watch.state = QStringLiteral("triggered ") + shortTimeText(now(), m_options.calendar.zone, m_options.calendar.locale);
    if (m_quitting)
        return;
    const QString at = QStringLiteral(" at ") + watch.url.toString();
    notifier().post(watch.name + QStringLiteral(" is ready"),
                    watch.contains.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status) + at
                                             : QStringLiteral("Found \u201c") + watch.contains + QStringLiteral("\u201d") + at);
}

} // namespace tmk
