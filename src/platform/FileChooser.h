#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tmk {

// Where the user picks a file to save to or to open: the save and open panels, awaited so the
// main thread never blocks while one is open. The windowing layer installs the real one at start;
// with none installed every choice is cancelled (headless runs, the bridge, tmk). Main thread.
class FileChooser {
public:
    struct Save {
        QString proposedName; // a file name, no folder
        QString message;      // shown in the panel, may be empty
        QStringList nameFilters; // such as "JSON (*.json)"
    };
    struct Open {
        QStringList nameFilters;
    };

    virtual ~FileChooser() = default;
    // The chosen path, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSave(Save request) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseOpen(Open request) = 0;

    // Null puts back the chooser that cancels every choice.
    static void install(std::shared_ptr<FileChooser> chooser);
    static std::shared_ptr<FileChooser> current();
};

} // namespace tmk
