#pragma once

#include "platform/FileChooser.h"

namespace tmk {

// The save and open panels as Qt's file dialogs, opened with open() and awaited, so the main
// thread keeps serving tool calls while one is up. Main thread.
class FileDialogChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> chooseSave(Save request) override;
    QCoro::Task<std::optional<QString>> chooseOpen(Open request) override;
};

} // namespace tmk
