#pragma once

#include "safety/Calendar.h"
#include "tools/MemoryStateLoader.h"
#include "tools/Plug.h"

#include <QDateTime>
#include <QFuture>
#include <QMap>

#include <functional>
#include <memory>

namespace tmk {

class MemoryWriter;

// Notes and expiring locks shared by every AI app, kept in <data folder>/memory.json. The state
// changes only on the main thread; each change is encoded there and written by one writer thread,
// and the run answers once a write holding its change is on disk.
class MemoryPlug final : public Plug, public MemoryStateLoader {
public:
    struct Note {
        QString value;
        QString by;
        QDateTime updatedAt;
    };
    struct Lock {
        QString owner;   // the holder's client key
        QString purpose;
        QDateTime expires;
    };
    struct State {
        QMap<QString, Note> notes;
        QMap<QString, Lock> locks;
    };
    struct Options {
        QString folder;                    // where memory.json lives
        std::function<QDateTime()> now;    // null: the system clock
        Calendar calendar;
    };

    explicit MemoryPlug(Options options);
    ~MemoryPlug() override;

    QString id() const override { return QStringLiteral("memory"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<> shutdown() override;
    void loadState(const QByteArray& bytes) override;

    const State& state() const { return m_state; }
    // Decodes the file's bytes strictly; none when anything is missing or in another form.
    static std::optional<State> decode(const QByteArray& bytes);
    static std::optional<QByteArray> encode(const State& state);

    // While held, the writer takes no work: runs that changed something wait.
    void holdWriterForTesting(bool held);

private:
    QCoro::Task<QString> perform(QString tool, QString key, QString value, std::optional<qint64> minutes,
                                 std::optional<QString> purpose, MCPClient client);
    QFuture<void> save();
    QDateTime now() const;

    Options m_options;
    State m_state;
    bool m_loaded = false;       // loadState got bytes that decode
    bool m_asideChecked = false; // the first save decided whether to set the old file aside
    std::unique_ptr<MemoryWriter> m_writer;
    QFuture<void> m_lastWrite;
};

} // namespace tmk
