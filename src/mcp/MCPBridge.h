#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <sys/types.h>

namespace tmk {

// The "--mcp" mode: copies standard input's lines to the application's socket and the socket's
// bytes to standard output, starting the application first when it is not running. Nothing but
// socket bytes (or the not-running answers) ever goes to standard output.
class MCPBridge {
public:
    [[noreturn]] static void run();

    // One attempt; when it fails, one launch of the application, then up to 60 tries 0.25 s
    // apart, fewer when the launched application ends first. A connected descriptor, or -1;
    // with -1 the reason of the application's last failed start (if one is known) goes to
    // standard error.
    static int connect();

    // Starts this executable with "--background", detached in a new session with its standard
    // streams on /dev/null and no other descriptor, and waits for the launching child. The
    // application's process id, or -1 when it is not known.
    static pid_t launchApplication();

    [[noreturn]] static void notRunningLoop();
    // The answer to one input line while the application is unreachable: the -32000 error line
    // for a request with a non-null id, nothing for anything else.
    static std::optional<QByteArray> notRunningReply(QByteArrayView line);

    static const char* notRunningMessage();

    // Reads a descriptor line by line. A line ends at "\n"; one "\r" before it is removed too.
    // The last bytes before the end of input count as a line.
    class LineReader {
    public:
        explicit LineReader(int fd) : m_fd(fd) {}
        std::optional<QByteArray> next();

    private:
        int m_fd;
        QByteArray m_buffer;
        qsizetype m_scanned = 0;
        bool m_ended = false;
    };
};

} // namespace tmk
