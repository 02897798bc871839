/*
 * Runs the application and its bridge as real child processes, so a benchmark drives them from
 * outside, through pipes and a Unix socket. App makes a folder tree of its own, builds an
 * environment that points into it, starts the application through a Child and polls until the
 * socket accepts a connection. startBridge() then starts further children with that same
 * environment, which is how they reach this instance and not another. The App constructor returns
 * normally even when the wait runs out, so callers check up() before they go on.
 */
#pragma once
// The built application in temporary folders for the bridge benchmarks, and `tandemark --mcp`
// children with pipes: no Qt event loop, plain processes and descriptors.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

// The benchmark binary sits one folder below the application: build/bench/x resolves to
// build/tandemark, whatever the working directory is.
inline std::string tandemarkPath()
{
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "tandemark").string();
}

// Makes a real connection instead of looking for the file, because a socket file can exist while
// nobody listens on it. The connection is closed at once without sending anything.
inline bool connects(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A child with pipes on stdin and stdout; stderr is dropped.
struct Child {
    // Stays -1 until start(), and end() signals only a pid above 0: kill(-1) would reach every
    // process the user may signal.
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    // Bytes read beyond the last line handed out; line() looks here before it reads again.
    std::string buffer;

    // True means only that the fork worked. If execve fails, the child exits with 127 and the
    // caller notices when line() returns nothing.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    {
        // Close-on-exec keeps these descriptors out of children forked at the same time by other
        // threads; a stray copy of a write end would hold back end of file. The dup2 copies on 0,
        // 1 and 2 don't carry the flag, so they survive execve.
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return false;
        // Both arrays are filled before the fork, since a child forked from a threaded process
        // must not allocate. They point into argv and env, which outlive the call.
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        return pid > 0;
    }
    bool send(const std::string& bytes)
    {
        // A pipe may take only part of the bytes, so the loop goes on from where the last write
        // stopped.
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(in, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    // Blocks until a whole line is there and returns it without its newline. At end of file or on
    // an error it returns nothing, and an unfinished line stays in the buffer.
    std::optional<std::string> line()
    {
        while (true) {
            const size_t newline = buffer.find('\n');
            if (newline != std::string::npos) {
                std::string text = buffer.substr(0, newline);
                buffer.erase(0, newline + 1);
                return text;
            }
            char chunk[65536];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer.append(chunk, size_t(n));
        }
    }
    // Can run twice, by hand and again from the destructor, because descriptors and pid go back to
    // -1. Waiting for the child leaves no zombie and means it is gone on return.
    void end()
    {
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
        in = out = -1;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Child() { end(); }
};

// Temporary HOME and XDG folders, the application started there and ended at the end.
class App {
public:
    App()
    {
        char pattern[] = "/tmp/tmk-bench-XXXXXX";
        m_root = ::mkdtemp(pattern);
        std::filesystem::create_directories(m_root + "/home");
        std::filesystem::create_directories(m_root + "/run");
        ::chmod((m_root + "/run").c_str(), 0700);
        // The caller's own values must go before the new ones are added: with two HOME entries,
        // getenv would find the first, inherited one.
        auto dropped = [](const std::string& entry) {
            for (const char* prefix : {"HOME=", "XDG_", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "TANDEMARK_"}) {
                if (entry.rfind(prefix, 0) == 0)
                    return true;
            }
            return false;
        };
        for (char** e = environ; *e; ++e) {
            if (!dropped(*e))
                m_env.push_back(*e);
        }
        m_env.push_back("HOME=" + m_root + "/home");
        m_env.push_back("XDG_DATA_HOME=" + m_root + "/home/.local/share");
        m_env.push_back("XDG_CONFIG_HOME=" + m_root + "/home/.config");
        m_env.push_back("XDG_RUNTIME_DIR=" + m_root + "/run");
        m_app.start({tandemarkPath()}, m_env);
        // Polls every 20 ms for at most 20 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!connects(socketPath()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~App()
    {
        // The application has to be gone before its folders are removed, or it could still write
        // into them. The error code overload keeps a failed removal from throwing out of the
        // destructor.
        m_app.end();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string root() const { return m_root; }
    std::string socketPath() const { return m_root + "/home/.local/share/Tandemark/mcp.sock"; }
    bool up() const { return connects(socketPath()); }
    bool startBridge(Child& child) const { return child.start({tandemarkPath(), "--mcp"}, m_env); }
    // What the application was started with: its folders, for other children that reach it.
    const std::vector<std::string>& environment() const { return m_env; }

private:
    std::string m_root;
    std::vector<std::string> m_env;
    Child m_app;
};

// Takes a copy, so sorting leaves the caller's order alone. With 5000 values, p = 0.5 picks index
// 2500; p = 1 would give 5000 and is held at the last index, 4999.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace bench
