#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace tmk {

// One instance per user: the first listens on a control socket beside the MCP socket (mode
// 0600, removed at quit); a later launch hands it its links and the wish to be shown, then
// ends. Only a peer of our uid running this same executable is read, only one line of at most
// 64 KiB, and it is only ever navigation. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxMessage = 64 * 1024;

    using HandOver = std::function<void(const QStringList& urls, bool activate)>;

    explicit SingleInstance(HandOver handOver, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "control.sock" in the data folder, else "tandemark-control.sock" in the runtime folder,
    // by the MCP socket's rule.
    static QString socketPath();

    // Starts listening; false with the reason in `error`.
    bool listen(QString* error = nullptr);
    void close();

    // The second launch's side: one line with `urls`, waiting up to 2 s for the answer. A
    // background launch sends nothing. True when the first instance answered.
    static bool forward(const QStringList& urls, bool background);
    // The message it sends.
    static QByteArray message(const QStringList& urls);

private:
    void accept();

    HandOver m_handOver;
    QLocalServer* m_server;
    QString m_path;
};

} // namespace tmk
