/*
 * Asks in a message box whether to trust a device, and lets the event loop run on while the answer
 * is awaited. The two public tasks differ only in their texts; ask() builds the box with
 * makeTrustAlert, opens it, suspends on Finished and gives true only if the default button was
 * clicked.
 */
#include "ui/approvals/RelayAlerts.h"

#include <QAbstractButton>
#include <QPushButton>

#include <coroutine>

namespace tmk {

namespace {

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// Resumes when the box reports its end through a direct connection: a queued signal could come
// after the box is gone.
struct Finished {
    QMessageBox* box;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // Shared because the closure needs the connection that connect() returns only after the
        // closure has been made.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(box, &QDialog::finished, box, [handle, connection](int) {
            // Cut before resuming, so that the handle is resumed only once; resume() runs the rest
            // of ask() inside this call.
            QObject::disconnect(*connection);
            handle.resume();
        });
    }
    void await_resume() const noexcept {}
};

QCoro::Task<bool> ask(TrustAlertTexts texts)
{
    std::unique_ptr<QMessageBox> box = makeTrustAlert(texts);
    QAbstractButton* yes = box->defaultButton();
    // open() returns at once and the end comes from later events, so connecting to the signal
    // after it misses nothing.
    box->open();
    box->raise();
    box->activateWindow();
    const Finished finished{box.get()};
    co_await finished;
    // The default button is the yes button set in makeTrustAlert; Escape counts as the no button
    // and gives false.
    co_return box->clickedButton() == yes;
}

} // namespace

// The code goes in twice: within the sentence, and on its own so that makeTrustAlert can find it
// there.
TrustAlertTexts offerTrustTexts(const QString& deviceName, const QString& code)
{
    return {
        QStringLiteral("Let ") + quoted(deviceName) + QStringLiteral(" approve changes on this computer?"),
        QStringLiteral("The companion app on ") + quoted(deviceName)
            + QStringLiteral(" uses the same sync folder. To answer approvals from it, check that it shows the code ")
            + code
            + QStringLiteral(" (Settings \u203A This device), then trust it. Only trust devices you own. You can "
                             "change this any time in Settings \u203A Approvals."),
        QStringLiteral("Trust"),
        QStringLiteral("Not Now"),
        code,
        QMessageBox::Information,
    };
}

// Unlike the offer, this follows an approval the device has already given, so its yes button names
// both the trust and that approval.
TrustAlertTexts askTrustTexts(const QString& deviceName, const QString& code)
{
    return {
        QStringLiteral("Trust approvals from ") + quoted(deviceName) + QLatin1Char('?'),
        QStringLiteral("This device just approved a request. Check that the companion app on it shows the code ")
            + code
            + QStringLiteral(" (Settings \u203A This device). Only trust devices you own: a trusted device can "
                             "approve changes on this computer."),
        QStringLiteral("Trust and Approve"),
        QStringLiteral("Don't Trust"),
        code,
        QMessageBox::Warning,
    };
}

std::unique_ptr<QMessageBox> makeTrustAlert(const TrustAlertTexts& texts, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QStringLiteral("Tandemark"));
    box->setIcon(texts.icon);
    box->setText(texts.message);
    // The same words; only the code may not break across lines.
    QString informative = texts.informative.toHtmlEscaped();
    // An empty code would match between all characters. The search uses the escaped form because
    // the text is escaped already: "A&B" stands in it as "A&amp;B".
    if (!texts.code.isEmpty())
        informative.replace(texts.code.toHtmlEscaped(),
                            QStringLiteral("<span style=\"white-space:nowrap\">") + texts.code.toHtmlEscaped()
                                + QStringLiteral("</span>"));
    // The paragraph tag makes Qt take the text as rich text even when no code was wrapped;
    // otherwise escaped characters would show as entities.
    box->setInformativeText(QStringLiteral("<p>") + informative + QStringLiteral("</p>"));
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 26em; }"));
    QPushButton* yes = box->addButton(texts.yes, QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(texts.no, QMessageBox::RejectRole);
    yes->setObjectName(QStringLiteral("trustYes"));
    no->setObjectName(QStringLiteral("trustNo"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    return box;
}

QCoro::Task<bool> offerToTrustDevice(QString deviceName, QString code)
{
    const TrustAlertTexts texts = offerTrustTexts(deviceName, code);
    // Both tasks hold the texts in their own frame and pass ask() a copy, which lives as long as
    // the box is open.
    const bool yes = co_await ask(texts);
    co_return yes;
}

QCoro::Task<bool> askToTrustDevice(QString deviceName, QString code)
{
    const TrustAlertTexts texts = askTrustTexts(deviceName, code);
    const bool yes = co_await ask(texts);
    co_return yes;
}

} // namespace tmk
