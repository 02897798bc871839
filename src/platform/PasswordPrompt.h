#pragma once

#include "platform/TypedPassword.h"

#include <QGuiApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tmk {

// Asks the user for their own password: "Tandemark is trying to <reason>.", a password field,
// "Cancel" and "OK". The dialog itself belongs to the app shell; the owner check only needs this.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;

    // False where no prompt can be shown (the offscreen platform).
    virtual bool canShow() const = 0;
    // The typed password, or none for "Cancel". `problem` is shown above the field when not
    // empty ("That password was not accepted. Try again.").
    virtual QCoro::Task<std::shared_ptr<TypedPassword>> ask(QString message, QString problem) = 0;

    // Whether the running platform can show any window.
    static bool platformCanShow()
    {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
            && QGuiApplication::platformName() != QLatin1String("offscreen");
    }
};

} // namespace tmk
