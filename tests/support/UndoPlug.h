#pragma once

#include "support/HubFakes.h"
#include "support/ScriptedPlug.h"

#include <QList>
#include <QString>

#include <optional>

namespace tmk::test {

// A scripted plug that also puts changes back as the test says: it keeps every record it was
// handed, answers `restored`, throws `failure` when set, and while held waits until the test
// calls release().
class UndoPlug : public ScriptedPlug {
public:
    UndoPlug(QString id, CallLog& log, QList<ToolSpec> tools = {}, ActivityLog* activity = nullptr)
        : ScriptedPlug(std::move(id), std::move(tools), log, activity)
    {
    }

    QCoro::Task<QString> undo(UndoRecord record) override;

    void hold() { m_futures.hold = true; }
    void release() { m_futures.releaseAll(); }

    QList<UndoRecord> given;
    QString restored = QStringLiteral("restored 1 row");
    std::optional<QString> failure;

private:
    HeldFutures m_futures;
};

} // namespace tmk::test
