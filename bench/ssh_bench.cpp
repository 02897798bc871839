// The servers plug against plain OpenSSH, on one real sshd this benchmark starts itself (a short
// private runtime folder, stopped by its pid), every control master warmed first.
//   BM_SshExec200 / BM_PlainSsh200: 200 sequential ssh_exec "true" calls through the hub's
//     pipeline on the shared control connection, against 200 runs of /usr/bin/ssh on the same
//     master spawned with posix_spawn. Goal: within 1.3x.
//   BM_Download50MB / BM_ScpDownload50MB: ssh_download of a 50 MB random file into an admitted
//     folder, against /usr/bin/scp on the same master. Goal: within 1.2x.
// Each pair and its ratio is printed at the end.
#include "activity/ActivityLog.h"
#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "hub/UndoRecords.h"
#include "plugs/servers/SSHEndpoint.h"
#include "plugs/servers/ServersPlug.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds one World on first use, with keys, an sshd, a store and a hub, and sends the same work
// through it two ways: as hub tool calls and as spawned ssh and scp processes. Both ways use the
// same control folder and destination, and World's constructor opens the connection before any
// clock starts. Each benchmark leaves its wall-clock seconds per iteration in a shared map, from
// which main prints the ratios once the runs are over. main then deletes the World, which ends the
// ssh masters, stops sshd and removes the folder.
extern char** environ;

namespace {

using namespace tmk;

// Discards undo records, so keeping them adds nothing to the measured calls.
class NoUndo final : public UndoRecords {
public:
    void insertAtFront(const UndoRecord&) override {}
    void save(const UndoRecord&) override {}
};

class FolderGuard final : public FilePathGuard {
public:
    explicit FolderGuard(QString folder) : m_folder(std::move(folder)) {}
    QString check(const QString& path, const Store&) const override
    {
        // The added slash keeps sibling folders out: with /x/local as the folder, /x/local/a
        // passes and /x/local2/a is refused.
        if (!path.startsWith(m_folder + QLatin1Char('/')))
            throw ToolError::refused(QStringLiteral("outside"));
        return path;
    }

private:
    QString m_folder;
};

// True only if the program ran, ended within 60 seconds and exited with 0. Closing the write
// channel gives a program that reads standard input an end of file instead of a wait.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Keyed by benchmark name. A missing key means that benchmark did not run, which printRatio relies
// on.
std::map<std::string, double> secondsPerIteration;

struct World {
    World()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal. The short base also helps because a Unix socket path, such as
        // ssh's control socket, has room for only about 100 bytes.
        char pattern[] = "/tmp/tmkb-XXXXXX";
        dir = QString::fromLocal8Bit(::mkdtemp(pattern));
        const QString runtime = dir + "/run";
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // Set before the endpoint, the store and the child processes come into being, so that they
        // all see these folders. Without SSH_AUTH_SOCK, ssh finds no agent of the user's.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir + "/data"));
        qunsetenv("SSH_AUTH_SOCK");
        const passwd* entry = ::getpwuid(::getuid());
        user = QString::fromLocal8Bit(entry->pw_name);

        for (const char* key : {"host_key", "client_key"})
            runTool("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key});
        // The client's public key becomes the whole list of keys sshd accepts.
        QFile::copy(dir + "/client_key.pub", dir + "/authorized_keys");
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        // An sshd run as root needs its privilege separation folder, which a service start would
        // normally create. If the folder exists, mkdir just fails and nothing changes.
        if (::geteuid() == 0)
            ::mkdir("/run/sshd", 0755);
        // StrictModes is off because sshd would otherwise check the owner and mode of the folders
        // above authorized_keys, and these lie under /tmp. The first arg() fills %1 with the port;
        // the second then fills the lowest markers left, %2 with the folder and %3 with the user.
        writeText(dir + "/sshd_config", QString("ListenAddress 127.0.0.1\nPort %1\nHostKey %2/host_key\nPidFile %2/sshd.pid\n"
                                                "AuthorizedKeysFile %2/authorized_keys\nSubsystem sftp internal-sftp\nUsePAM no\n"
                                                "StrictModes no\nPasswordAuthentication no\nMaxSessions 100\nMaxStartups 100:30:200\n"
                                                "AllowUsers %3\n")
                                            .arg(port)
                                            .arg(dir, user)
                                            .toUtf8());
        config = dir + "/ssh_config";
        writeText(config, QString("Host *\n  UserKnownHostsFile %1/known_hosts\n  IdentityFile %1/client_key\n  IdentityAgent none\n")
                              .arg(dir)
                              .toUtf8());
        sshd.setStandardErrorFile(dir + "/sshd.log");
        // -D keeps sshd in the foreground, so this QProcess is the server itself and terminate()
        // reaches it. -e sends its log to standard error, and so to the file the loop below reads.
        sshd.start("/usr/sbin/sshd", {"-D", "-e", "-f", dir + "/sshd_config"});
        sshd.waitForStarted();
        const QByteArray ready = QString("Server listening on 127.0.0.1 port %1.").arg(port).toUtf8();
        // Looks for the listening line every 10 ms, for about 10 seconds at most.
        for (int i = 0; i < 1000; ++i) {
            QFile log(dir + "/sshd.log");
            log.open(QIODevice::ReadOnly);
            if (log.readAll().contains(ready))
                break;
            QThread::msleep(10);
        }

        SSHEndpoint::configure({{}, {}, config});
        store = std::make_unique<Store>(Store::Options{dir + "/data", {}, nullptr, [] { return std::optional<bool>(false); }});
        Connection c = Connection::make("bench-dev", ConnectionKind::Ssh);
        c.host = "127.0.0.1";
        c.port = port;
        c.username = user;
        c.auth = AuthMethod::None;
        store->upsertConnection(c);
        activity = std::make_unique<ActivityLog>(ActivityLog::Options{dir + "/data/Activity", {}, QTimeZone::utc()});
        QDir().mkpath(dir + "/local");
        Hub::Options options;
        options.store = store.get();
        options.approvalCenter = &center;
        options.activity = activity.get();
        options.undoRecords = &undo;
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        const QString local = dir + "/local";
        // Only "servers" gets a real plug; other ids get a StubPlug. The folder is captured by
        // value because the factory can be called after this constructor's locals are gone.
        options.plugFactory = [local](const QString& id, Store& s) -> std::unique_ptr<Plug> {
            if (id == QLatin1String("servers"))
                return std::make_unique<ServersPlug>(s, ServersPlug::Options{std::make_shared<FolderGuard>(local), nullptr});
            return std::make_unique<StubPlug>(id);
        };
        hub = std::make_unique<Hub>(std::move(options));
        QCoreApplication::processEvents();

        controlDir = *SSHEndpoint::controlDirectory();
        QFile big(dir + "/big.bin");
        big.open(QIODevice::WriteOnly);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        // A xorshift generator: the seed must not be zero, or every later value would be zero too.
        // The fixed seed gives the same bytes on each run, and such data hardly compresses, so the
        // transfer carries its full 50 * 1,048,576 = 52,428,800 bytes.
        quint32 x = 2463534242u;
        for (int m = 0; m < 50; ++m) {
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                chunk[i] = char(x);
            }
            big.write(chunk);
        }
        big.close();
        // Warm both routes' master (they share it: the same control folder and destination).
        call("ssh_exec", {{"target", "bench-dev"}, {"command", "true"}});
        plainSsh();
    }

    ~World()
    {
        // The order matters: the hub goes first, while the store and the log it points to still
        // exist. Then the masters are ended through their sockets, then sshd, and the folder that
        // holds their files goes last.
        hub.reset();
        // QDir::System is what makes sockets appear in the listing; QDir::Files alone covers
        // regular files. ssh insists on a host argument even with -O exit, but the ControlPath
        // already picks the master, so "x" is never contacted.
        for (const QString& name : QDir(controlDir).entryList(QDir::System | QDir::Files))
            runTool("/usr/bin/ssh", {"-F", "/dev/null", "-o", "ControlPath=" + controlDir + "/" + name, "-O", "exit", "x"});
        sshd.terminate();
        sshd.waitForFinished(5000);
        QDir(dir).removeRecursively();
    }

    // Lets the benchmarks use the asynchronous callTool as a blocking call by processing this
    // thread's events until a result is there. WaitForMoreEvents sleeps between events instead of
    // spinning.
    MCPToolResult call(const QString& tool, const QJsonObject& args)
    {
        std::optional<MCPToolResult> result;
        auto task = [&]() -> QCoro::Task<> { result = co_await hub->callTool(tool, args, client); }();
        while (!result)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return *result;
    }

    // Returns the program's exit code, or -1 if it could not be spawned or was ended by a signal.
    // arguments[0] must be a full path, because posix_spawn does not search PATH.
    int spawn(const QStringList& arguments)
    {
        std::vector<QByteArray> words;
        for (const QString& a : arguments)
            words.push_back(QFile::encodeName(a));
        // The pointers refer to the buffers in words, so they are taken only once that vector is
        // complete, and it must stay unchanged until the spawn.
        std::vector<char*> argv;
        for (QByteArray& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int plainSsh()
    {
        // %C is a hash that covers the host, port and user, so the same destination gives the same
        // socket name and this call joins the master already there. ControlMaster=auto opens a new
        // one if none answers, and ControlPersist keeps it for 60 idle seconds.
        return spawn({"/usr/bin/ssh", "-F", config, "-o", "ControlMaster=auto", "-o", "ControlPath=" + controlDir + "/%C", "-o",
                      "ControlPersist=60", "-p", QString::number(port), user + "@127.0.0.1", "true"});
    }

    QString dir;
    QString user;
    QString config;
    QString controlDir;
    quint16 port = 0;
    QProcess sshd;
    std::unique_ptr<Store> store;
    std::unique_ptr<ActivityLog> activity;
    ApprovalCenter center;
    NoUndo undo;
    // Declared after the store, log, approval center and undo records it holds pointers to, so it
    // is destroyed before them.
    std::unique_ptr<Hub> hub;
    MCPClient client{"Bench", "1", "/opt/bench", MCPClient::Transport::Stdio};
};

World& world()
{
    // Held by pointer so that main decides when it goes, while the QCoreApplication is still
    // alive, instead of leaving it to static destruction.
    static World* instance = new World();
    return *instance;
}

void record(benchmark::State& state, const char* name, std::chrono::steady_clock::duration spent)
{
    // An average: 6 seconds over 3 iterations is stored as 2.
    secondsPerIteration[name] = std::chrono::duration<double>(spent).count() / double(state.iterations());
}

void BM_SshExec200(benchmark::State& state)
{
    // Fetched before the clock starts, because the first call builds the whole World, including
    // the 50 MB file.
    World& w = world();
    const QJsonObject args{{"target", "bench-dev"}, {"command", "true"}};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            if (w.call("ssh_exec", args).isError)
                state.SkipWithError("ssh_exec failed");
        }
    }
    record(state, "BM_SshExec200", std::chrono::steady_clock::now() - start);
}

void BM_PlainSsh200(benchmark::State& state)
{
    World& w = world();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            if (w.plainSsh() != 0)
                state.SkipWithError("ssh failed");
        }
    }
    record(state, "BM_PlainSsh200", std::chrono::steady_clock::now() - start);
}

void BM_Download50MB(benchmark::State& state)
{
    World& w = world();
    const QString target = w.dir + "/local/big.bin";
    // The target lies in the one folder FolderGuard admits. overwrite is needed because each
    // iteration downloads to the same path.
    const QJsonObject args{{"target", "bench-dev"}, {"remote_path", w.dir + "/big.bin"}, {"local_path", target}, {"overwrite", true}};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (w.call("ssh_download", args).isError)
            state.SkipWithError("ssh_download failed");
    }
    record(state, "BM_Download50MB", std::chrono::steady_clock::now() - start);
}

void BM_ScpDownload50MB(benchmark::State& state)
{
    World& w = world();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Names the control socket but sets no ControlMaster, so scp uses the master World has
        // warmed and does not open one of its own.
        if (w.spawn({"/usr/bin/scp", "-q", "-F", w.config, "-o", "ControlPath=" + w.controlDir + "/%C", "-P", QString::number(w.port),
                     w.user + "@127.0.0.1:" + w.dir + "/big.bin", w.dir + "/local/plain.bin"})
            != 0)
            state.SkipWithError("scp failed");
    }
    record(state, "BM_ScpDownload50MB", std::chrono::steady_clock::now() - start);
}

// Real time is needed because much of the work happens in other processes, whose CPU time is not
// counted here. One iteration already holds 200 calls.
BENCHMARK(BM_SshExec200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PlainSsh200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Download50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScpDownload50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void printRatio(const char* ours, const char* plain, double goal)
{
    // count() is asked first because operator[] would insert a zero for a benchmark that a filter
    // left out, and the ratio would be meaningless.
    if (!secondsPerIteration.count(ours) || !secondsPerIteration.count(plain))
        return;
    const double a = secondsPerIteration[ours];
    const double b = secondsPerIteration[plain];
    // 900 ms against 750 ms prints 1.20x. The goal is only printed beside it; missing it does not
    // change the exit code.
    std::printf("%s %.1f ms / %s %.1f ms = %.2fx (goal within %.1fx)\n", ours, a * 1000, plain, b * 1000, a / b, goal);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio("BM_SshExec200", "BM_PlainSsh200", 1.3);
    printRatio("BM_Download50MB", "BM_ScpDownload50MB", 1.2);
    // Done before app goes out of scope, since World's teardown still waits on QProcess objects.
    delete &world();
    return 0;
}
