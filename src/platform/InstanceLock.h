#pragma once

#include "platform/Result.h"

#include <QString>

#include <memory>

namespace tmk {

// One application per user and data folder: an exclusive flock on <data folder>/tandemark.lock,
// which holds the pid of the instance that has it. Released when the object ends.
class InstanceLock {
public:
    enum class Outcome { Taken, AlreadyRunning, Failed };

    struct Attempt {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<InstanceLock> lock; // set when Taken
        QString error;                      // set when Failed
    };

    static Attempt acquire(const QString& dataFolder);
    static QString lockPath(const QString& dataFolder);

    ~InstanceLock(); // empties the file, then unlocks
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace tmk
