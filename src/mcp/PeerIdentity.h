#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace tmk {

// Who is on the other end of an accepted socket connection. Linux has no code signatures: a
// peer is admitted when it runs this same executable file, and the AI app it works for is the
// first ancestor that is not a shell or launcher, named by its executable path (and, for
// interpreters, the script it runs).
class PeerIdentity {
public:
    struct Admission {
        bool admitted = false;
        QString identity; // empty when refused, and when no ancestor could be examined
    };

    // Called on the accept thread, after the uid test.
    static Admission checkPeer(int fd);
    // Same device and inode for /proc/<pid>/exe and /proc/self/exe.
    static bool verifySameSigner(int fd, pid_t pid);
    // Walks up from the peer's parent, at most eight steps, past the skip set.
    static QString describeProcess(pid_t pid);
    // The identity of one process with the given executable path.
    static QString identityOf(pid_t pid, const QString& path);

    // /proc readers, parsed after the last ")" of the name; none when unreadable.
    static std::optional<pid_t> parentOf(pid_t pid);
    // readlink of /proc/<pid>/exe without " (deleted)"; empty when unreadable.
    static QString executableOf(pid_t pid);
};

} // namespace tmk
