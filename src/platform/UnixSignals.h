#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>

namespace tmk {

// Turns SIGINT, SIGTERM and the like into a Qt signal on the main thread (self-pipe), so the
// application can shut down in order instead of dying inside a handler.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();
    QSocketNotifier* m_notifier = nullptr;
};

// SIGPIPE is ignored for the whole process in every mode: a closed pipe is an error value.
void ignoreSigpipe();

} // namespace tmk
