/*
 * Stands in for the connection editor by opening a bare dialog and keeping the arguments of each
 * call next to a pointer to that dialog.
 */
#pragma once

#include "ui/shell/ConnectionEditorLauncher.h"

#include <QList>
#include <QPointer>

namespace tmk::test {

// Records each open and hands back an empty sheet the test closes.
class FakeConnectionEditorLauncher : public ConnectionEditorLauncher {
public:
    struct Opened {
        QWidget* parent = nullptr;
        Connection connection;
        bool isNew = false;
        QPointer<QDialog> sheet;
    };

    QDialog* open(QWidget* parent, const Connection& connection, bool isNew) override
    {
        auto* sheet = new QDialog(parent);
        sheet->setObjectName(QStringLiteral("connectionEditor"));
        // Closing the sheet deletes it, and the QPointer in `opened` then turns null, so a test
        // can check that it is gone.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        opened.append({parent, connection, isNew, sheet});
        sheet->open();
        return sheet;
    }

    QList<Opened> opened;
};

} // namespace tmk::test
