/*
 * Asks for a password in one reused dialog and hands the result to a coroutine. An ask waits its
 * turn, fills and shows the dialog, then suspends until accept or reject emits answered(). Those
 * two leave the outcome in m_typed, a password or null, before they signal. The ask then takes it
 * out, clears the busy flag and emits freed() for the next one waiting.
 */
#include "ui/shell/PasswordDialog.h"

#include "ui/shell/Theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace tmk {

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(QStringLiteral("Tandemark"));
    setWindowModality(Qt::ApplicationModal);
    // Above the approval panel, which stays on top.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(Theme::font(Theme::TextStyle::Body, QFont::DemiBold));
    m_message->setMinimumWidth(300);
    column->addWidget(m_message);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, Theme::red());
    m_problem->setPalette(red);
    m_problem->hide();
    column->addWidget(m_problem);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("password"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setAccessibleName(QStringLiteral("Password"));
    m_field->setPlaceholderText(QStringLiteral("Password"));
    column->addWidget(m_field);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    // Return in the password field presses OK.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordDialog::reject);
    column->addWidget(buttons);
}

bool PasswordDialog::canShow() const
{
    return PasswordPrompt::platformCanShow();
}

// An empty field still gives a non-null TypedPassword; only reject yields null.
void PasswordDialog::accept()
{
    m_typed = std::make_shared<TypedPassword>(m_field->text().toUtf8());
    m_field->clear();
    QDialog::accept();
    // Signalled last, once the dialog is hidden: a following ask may show it again, and hiding
    // after that would take the new question off the screen.
    Q_EMIT answered();
}

// Escape and closing the window come here too, as QDialog routes both to reject, so the waiting
// ask is resumed in those cases as well.
void PasswordDialog::reject()
{
    m_typed.reset();
    m_field->clear();
    QDialog::reject();
    Q_EMIT answered();
}

void PasswordDialog::present(const QString& message, const QString& problem)
{
    m_message->setText(message);
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    // Nothing typed for an earlier ask carries over into this one.
    m_field->clear();
    adjustSize();
}

QCoro::Task<std::shared_ptr<TypedPassword>> PasswordDialog::ask(QString message, QString problem)
{
    // A loop, not a single check: freed() can wake several waiting asks, the first to resume sets
    // m_busy, and the others must wait again.
    while (m_busy)
        co_await qCoro(this, &PasswordDialog::freed);
    m_busy = true;
    m_typed.reset();
    present(message, problem);
    // Not open(), which would make it window-modal: no window of the app may take input meanwhile,
    // and still nothing blocks here.
    show();
    raise();
    activateWindow();
    m_field->setFocus();
    co_await qCoro(this, &PasswordDialog::answered);
    // Moved out before freed(), because the next ask resets m_typed when it starts.
    std::shared_ptr<TypedPassword> typed = std::move(m_typed);
    m_busy = false;
    Q_EMIT freed();
    co_return typed;
}

} // namespace tmk
