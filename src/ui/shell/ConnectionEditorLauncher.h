#pragma once

#include "state/Connection.h"

#include <QDialog>

#include <memory>

namespace tmk {

// Opens the connection editor as a window-modal sheet. The editor lives with the connections
// screens, above this folder, so the composition root registers it here. Main thread.
class ConnectionEditorLauncher {
public:
    virtual ~ConnectionEditorLauncher() = default;

    // Shows the editor on `connection` over `parent` and returns its sheet, whose `finished`
    // tells that it closed (saved or cancelled). The editor saves to the shared Store itself.
    virtual QDialog* open(QWidget* parent, const Connection& connection, bool isNew) = 0;

    // The registered launcher; null while none is.
    static ConnectionEditorLauncher* shared();
    static void setShared(std::shared_ptr<ConnectionEditorLauncher> launcher);
};

} // namespace tmk
