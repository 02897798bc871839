#pragma once

#include "platform/PasswordPrompt.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace tmk {

// The one dialog of every owner check: the message, the problem line in red when there is one,
// a password field, "Cancel" and "OK". Application-modal, shown without a nested event loop and awaited; asks
// are served one at a time. The typed text becomes a TypedPassword at once and the field is
// emptied; it reaches no log, signal or accessible text. Main thread.
class PasswordDialog : public QDialog, public PasswordPrompt {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);

    bool canShow() const override;
    QCoro::Task<std::shared_ptr<TypedPassword>> ask(QString message, QString problem) override;

    bool isAsking() const { return m_busy; }
    // Fills the dialog for one ask: the message, and the problem line only when given.
    void present(const QString& message, const QString& problem);

    void accept() override;
    void reject() override;

Q_SIGNALS:
    void answered();
    void freed();

private:
    QLabel* m_message;
    QLabel* m_problem;
    QLineEdit* m_field;
    std::shared_ptr<TypedPassword> m_typed;
    bool m_busy = false;
};

} // namespace tmk
