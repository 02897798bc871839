/*
 * Lets one instance at a time hold a data folder, by taking an exclusive flock on a file in it and
 * writing its pid there. The lock lives as long as the returned object.
 */
#include "platform/InstanceLock.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tmk {

QString InstanceLock::lockPath(const QString& dataFolder)
{
    return dataFolder + QStringLiteral("/tandemark.lock");
}

InstanceLock::Attempt InstanceLock::acquire(const QString& dataFolder)
{
    // The outcome starts as Failed, so the error paths below set only the text.
    Attempt attempt;
    const QByteArray path = QFile::encodeName(lockPath(dataFolder));
    // Close-on-exec: a child process must not keep the lock after we quit.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        attempt.error = QStringLiteral("Could not open %1: %2").arg(lockPath(dataFolder), QString::fromLocal8Bit(std::strerror(errno)));
        return attempt;
    }
    int rc;
    do {
        // Non-blocking, so a lock held elsewhere is reported at once instead of waited for.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved because close() may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            attempt.outcome = Outcome::AlreadyRunning;
        } else {
            attempt.error = QStringLiteral("Could not lock %1: %2").arg(lockPath(dataFolder), QString::fromLocal8Bit(std::strerror(error)));
        }
        return attempt;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Written only with the lock held, so a refused instance never touches the holder's pid.
    // Without the truncation, "99" written over "12345" would leave a stray "45" line.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
        attempt.error = QStringLiteral("Could not write %1: %2").arg(lockPath(dataFolder), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return attempt;
    }
    attempt.outcome = Outcome::Taken;
    attempt.lock.reset(new InstanceLock(fd));
    return attempt;
}

// The order matters: emptied after the unlock, the file could already hold the next instance's
// pid.
InstanceLock::~InstanceLock()
{
    // A pid left behind could name some later process; the file stays, empty.
    [[maybe_unused]] int rc = ::ftruncate(m_fd, 0);
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

} // namespace tmk
