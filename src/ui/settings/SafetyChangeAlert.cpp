/*
 * Asks whether to take over looser settings from another computer and hands the answer back as a
 * coroutine result. confirmation() returns the function the store calls; it opens one alert, waits
 * for it to finish and reads applied().
 */
#include "ui/settings/SafetyChangeAlert.h"

#include <QCoroSignal>
#include <QPointer>
#include <QPushButton>

namespace tmk {

SafetyChangeAlert::SafetyChangeAlert(const QStringList& areas, QWidget* parent) : QMessageBox(parent)
{
    setObjectName(QStringLiteral("safetyChangeAlert"));
    setIcon(QMessageBox::Warning);
    setWindowTitle(QStringLiteral("Tandemark"));
    setText(titleText());
    setInformativeText(informativeTextFor(areas));
    m_apply = addButton(applyText(), QMessageBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_keep = addButton(keepText(), QMessageBox::RejectRole);
    m_keep->setObjectName(QStringLiteral("keep"));
    // Apply comes first, but only a click takes it: Return, Escape and the window's close button
    // keep this computer's settings, so a key pressed in passing never loosens them.
    setDefaultButton(m_keep);
    setEscapeButton(m_keep);
}

QString SafetyChangeAlert::titleText()
{
    return QStringLiteral("Apply safety settings from another computer?");
}

QString SafetyChangeAlert::informativeTextFor(const QStringList& areas)
{
    return QStringLiteral("Settings that came through the sync folder would allow more than this computer does now: ")
        + areas.join(QStringLiteral(", "))
        + QStringLiteral(". Apply them only if you changed them yourself on one of your computers.");
}

bool SafetyChangeAlert::applied() const
{
    return clickedButton() == m_apply;
}

Store::SafetyChangeConfirmation SafetyChangeAlert::confirmation()
{
    // The lambda captures nothing and takes areas by value, so the suspended coroutine refers to
    // no outside object that could go away.
    return [](QStringList areas) -> QCoro::Task<bool> {
        QPointer<SafetyChangeAlert> alert = new SafetyChangeAlert(areas);
        alert->open();
        co_await qCoro(alert.data(), &QDialog::finished);
        // An alert destroyed during the wait counts as a refusal.
        if (!alert)
            co_return false;
        const bool yes = alert->applied();
        // The alert has no parent to delete it, so the coroutine does, after reading the answer.
        alert->deleteLater();
        co_return yes;
    };
}

} // namespace tmk
