#pragma once

#include <QStringList>
#include <QtGlobal>

namespace tmk::test {

// Captures every message of one logging category while it lives, debug lines included.
class LogCapture {
public:
    explicit LogCapture(const char* category);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
};

} // namespace tmk::test
