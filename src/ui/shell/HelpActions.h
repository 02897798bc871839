#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tmk {

// What the Help menu does, filled by the composition root from the support actions and the
// welcome window; an empty member leaves its item disabled.
struct HelpActions {
    std::function<void()> openHelp;          // "Tandemark Help": the help page in the browser
    std::function<void()> showWelcome;       // "Show the Welcome Guide"
    std::function<void()> sendFeedback;      // "Send Feedback…"
    std::function<void()> reportBug;         // "Report a Bug…"
    std::function<QCoro::Task<>()> saveDiagnostics; // "Export Diagnostics…"
    std::function<QCoro::Task<>()> exportBackup;    // "Export Backup…"
    // "Import Backup…": the message to show, none when the user cancelled.
    std::function<QCoro::Task<std::optional<QString>>()> importBackup;
};

} // namespace tmk
