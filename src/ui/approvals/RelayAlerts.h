#pragma once

#include <QMessageBox>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tmk {

// The two questions the phone relay puts to the user about a phone: trust an announced phone,
// and trust an unknown phone that has just approved a request. Both open with open(), never a
// nested event loop, and answer yes exactly when the first button was chosen. Main thread only.
struct TrustAlertTexts {
    QString message;
    QString informative;
    QString yes;
    QString no;
    QString code; // kept on one line where it shows, so the user reads it whole
    QMessageBox::Icon icon = QMessageBox::Information;
};

TrustAlertTexts offerTrustTexts(const QString& deviceName, const QString& code);
TrustAlertTexts askTrustTexts(const QString& deviceName, const QString& code);

// The alert itself, not yet shown; its default button is the yes button.
std::unique_ptr<QMessageBox> makeTrustAlert(const TrustAlertTexts& texts, QWidget* parent = nullptr);

QCoro::Task<bool> offerToTrustDevice(QString deviceName, QString code);
QCoro::Task<bool> askToTrustDevice(QString deviceName, QString code);

} // namespace tmk
