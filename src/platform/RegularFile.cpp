/*
 * Opens a file, checks the open descriptor and reads it in chunks under a byte limit. Checking the
 * descriptor and not the path means the file examined is the file read, even if the path is
 * replaced meanwhile.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

Result<QByteArray> RegularFile::read(const QString& path, qint64 maxBytes, Links links)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOFOLLOW, added below,
    // concerns the last part of the path; links in its folders are still followed.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(name.constData(), flags);
    if (fd < 0) {
        if (errno == ELOOP)
            return fail(QStringLiteral("it is a symbolic link"));
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("it is not a regular file"));
    if (info.st_size > maxBytes)
        return fail(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));

    // The size may change while we read; never take more than the limit.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (got == 0)
            break;
        // A limit of 100000 allows 65536 + 34464 bytes; one more fails.
        if (bytes.size() + got > maxBytes)
            return fail(QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
        bytes.append(buffer, got);
    }
    return bytes;
}

} // namespace tmk
