// The memory, network and jobs plugs from a shell, on fixtures in temporary folders: an sshd
// behind "demo-box", the test resolver, a scripted HTTP server with two redirects, and
// tandemark-testhub started headless. Each call runs as `tandemark-testhub --cli call <tool>
// '<json>'` and is printed with its answer; everything is stopped by pid at the end.
//   build/tests/plugs_demo_driver
#include "platform/Json.h"
#include "support/ChildProcess.h"
#include "support/DnsResolverFixture.h"
#include "support/SshServerFixture.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <iostream>

using namespace tmk;
using namespace std::chrono_literals;

namespace {

// Builds a closed environment under one temporary folder, starts the hub in it and drives the hub
// through separate command-line processes. Main brings up the SSH, DNS and HTTP fixtures first,
// because their port, paths and addresses go into the state file, the environment and the calls.
// Every call() shares that environment, which is how the short-lived client finds the running hub.
// The HTTP fixture is served by this process, so waits made while a request may come in have to
// keep the event loop turning. The exit code depends on the job's result alone.
const QString kTesthub = QStringLiteral(TMK_BINARY_DIR "/tests/tandemark-testhub");
const QString kFixture = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/fixtures/state.json");

// Runs one call, keeping this process's event loop (and so the HTTP server) going meanwhile.
QString call(const QStringList& environment, const QString& tool, const QJsonObject& arguments)
{
    const QString json = QString::fromUtf8(*json::writeCompact(arguments));
    QProcess process;
    process.setEnvironment(environment);
    // Error output is merged in, so a failed call shows its message as the answer.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kTesthub, {QStringLiteral("--cli"), QStringLiteral("call"), tool, json});
    // Gives the child end-of-file on its standard input, so it cannot sit waiting for more.
    process.closeWriteChannel();
    // Wakes on any event, or after 50 ms at the latest, to look at the process again. A program
    // that could not be started is already NotRunning, and the answer is then empty.
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QString answer = QString::fromUtf8(process.readAll()).trimmed();
    std::cout << "$ tandemark-testhub --cli call " << tool.toStdString() << " '" << json.toStdString() << "'\n"
              << answer.toStdString() << "\n\n";
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the fixtures and the hub, so it is destroyed after them and the folder is
    // removed last.
    QTemporaryDir root;
    QString error;

    test::SshTestbed bed;
    if (!bed.start(1, 0, &error)) {
        std::cerr << "sshd: " << error.toStdString() << "\n";
        return 1;
    }
    test::DnsResolver resolver;
    if (!resolver.start(&error)) {
        std::cerr << "resolver: " << error.toStdString() << "\n";
        return 1;
    }
    test::TestHttpServer http;
    // The script makes a chain: /hop1 answers 301 to /hop2, that answers 302 to /done, and any
    // other path gets 200 with "ready". The address is asked for on each request, when the server
    // is already listening, so setting the script before start() is fine.
    http.setScript([&http](const test::TestHttpServer::Recorded& r) {
        test::TestHttpServer::Answer a = test::TestHttpServer::answer(200, "ready\n", "text/plain");
        if (r.target == "/hop1" || r.target == "/hop2") {
            a = test::TestHttpServer::answer(r.target == "/hop1" ? 301 : 302);
            a.headers.append({"Location", (http.url() + (r.target == "/hop1" ? "/hop2" : "/done")).toUtf8()});
        }
        return a;
    });
    if (!http.start())
        return 1;

    // A data folder with the fixture's state and demo-box in place of its connections.
    const QString dataHome = root.filePath(QStringLiteral("data"));
    const QString dataFolder = dataHome + QStringLiteral("/Tandemark");
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(dataFolder);
    QDir().mkpath(runtime);
    // Owner-only access (0700), which the XDG rules demand of a runtime directory.
    QFile::setPermissions(dataFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile fixture(kFixture);
    fixture.open(QIODevice::ReadOnly);
    Result<QJsonObject> state = json::parseObject(fixture.readAll());
    // Replaces the fixture's whole connections list. The port and user are those of the sshd just
    // started, so this has to come after bed.start().
    state->insert(QStringLiteral("connections"),
                  QJsonArray{QJsonObject{{"id", "0B6A5C1E-1D2E-4C8F-9A3B-0000000000F1"}, {"name", "demo-box"}, {"kind", "ssh"},
                                         {"tier", "dev"}, {"host", "127.0.0.1"}, {"port", bed.daemon(0).port()},
                                         {"username", bed.user()}, {"auth", "none"}, {"updatedAt", "2026-01-01T00:00:00Z"}}});
    QFile saved(dataFolder + QStringLiteral("/state.json"));
    saved.open(QIODevice::WriteOnly);
    saved.write(*json::writeCompact(*state));
    // Closing flushes the file, so the hub started below reads the complete state.
    saved.close();

    // HOME holds the resolver's .digrc, so dig asks it.
    const QStringList environment = test::environmentWith(
        {QStringLiteral("HOME=") + resolver.home(), QStringLiteral("XDG_DATA_HOME=") + dataHome,
         QStringLiteral("XDG_CONFIG_HOME=") + root.filePath(QStringLiteral("config")), QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
         QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1"),
         QStringLiteral("TMK_TESTHUB_SSH_CONFIG=") + bed.configPath()},
        {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("TANDEMARK_LAUNCHER"),
         QStringLiteral("TANDEMARK_HTTP_PORT"), QStringLiteral("SSH_AUTH_SOCK")});
    test::ChildProcess hub;
    test::ChildProcess::Options options;
    options.environment = environment;
    options.workingDirectory = root.path();
    options.outputFile = root.filePath(QStringLiteral("app.log"));
    if (!hub.start(kTesthub, {}, options)) {
        std::cerr << "could not start tandemark-testhub\n";
        return 1;
    }
    hub.closeInput();
    // Waits up to 400 × 25 ms = 10 s for the hub's socket to appear, since the calls below need
    // it. No request can reach the HTTP server yet, so a plain sleep does no harm here.
    for (int i = 0; i < 400 && !QFile::exists(dataFolder + QStringLiteral("/mcp.sock")); ++i)
        QThread::msleep(25);

    call(environment, "memory_set", {{"key", "deploy/last"}, {"value", "v1.2"}});
    call(environment, "net_dns", {{"name", "web.tandemark.test"}, {"type", "A"}});
    // Starts at the first hop, so the answer shows how the tool treats both redirects.
    call(environment, "net_http", {{"url", http.url() + "/hop1"}});
    const QString started = call(environment, "job_start",
                                 {{"target", "demo-box"}, {"command", "for i in 1 2 3; do echo $i; sleep 1; done"}});
    // Takes the third space-separated word of the answer as the job's id (sections count from 0),
    // so "a b c d" gives "c". A change to the wording of job_start's answer would break this.
    const QString id = started.section(QLatin1Char(' '), 2, 2);
    QString status;
    // Asks about once a second, at most 100 times. The job sleeps three times for one second, so a
    // few rounds normally do.
    for (int i = 0; i < 100; ++i) {
        // The pause is a child process, so the event loop can run during it just as in call().
        QProcess wait;
        wait.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1")});
        while (wait.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        status = call(environment, "job_status", {{"id", id}});
        // Any exit code ends the polling; whether it was 0 is judged at the end.
        if (status.contains(QStringLiteral("finished with exit")))
            break;
    }

    hub.signal(SIGTERM);
    // An empty result means the hub was still running after 15 s, and it is then killed.
    const std::optional<int> ended = hub.wait(15s);
    if (!ended)
        hub.signal(SIGKILL);
    // An SSH control master can outlive the program that opened it, so these are stopped
    // separately, while their sockets in the runtime folder still exist.
    test::SshTestbed::stopControlMasters(runtime + QStringLiteral("/tandemark/ssh"));
    bed.stop();
    resolver.stop();
    return status.contains(QStringLiteral("finished with exit 0")) ? 0 : 1;
}
