#pragma once

#include <QStringList>
#include <QtGlobal>

namespace tmk::test {

// Captures every message of one logging category, or of several, while it lives, debug lines
// included. One capture at a time.
class LogCapture {
public:
    explicit LogCapture(const char* category);
    explicit LogCapture(const QStringList& categories);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
};

} // namespace tmk::test
