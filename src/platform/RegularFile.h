#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace tmk {

// Reads files that come from outside (a synced folder, an SSH configuration, a file the user
// picked) without hanging or swallowing the disk: the file is opened without blocking, read only
// when fstat says it is a regular file, and refused when it is larger than the limit. A FIFO,
// a device such as /dev/zero, a folder or a socket is refused at once. Any thread.
struct RegularFile {
    enum class Links { Follow, Refuse };

    // The whole file, or why not (a short English reason naming no content).
    static Result<QByteArray> read(const QString& path, qint64 maxBytes, Links links = Links::Follow);
};

} // namespace tmk
