#pragma once

#include "tools/Plug.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace tmk {

class Store;

// The plug "fake" of the test hub: fake_read (read) and fake_write (write, with an undo snapshot
// and record) on a saved connection named by "target". Every run appends one line to the file
// named by $TMK_FAKE_RUN_LOG, so a test can tell which calls really ran; so does every undo.
// A run whose input contains "hold" lasts until the file "<run log>.release" exists.
// fake_ui_state (read, no target) answers what the test hub's main fills into `uiState`: the
// router's fields and the windows shown.
class FakeRunPlug : public Plug {
public:
    explicit FakeRunPlug(Store& store) : m_store(store) {}

    QString id() const override;
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<QString> undo(UndoRecord record) override;

    // Puts back a fake_write: logs "undo <connection> <summary>" and says so.
    static QCoro::Task<QString> putBack(UndoRecord record);
    // Appends one line to the file "<run log>.waiting", which lists the calls left waiting.
    static void logWaiting(const QString& input);

    static inline std::function<QJsonObject()> uiState;

private:
    Store& m_store;
};

} // namespace tmk
