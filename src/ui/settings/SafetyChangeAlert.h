#pragma once

#include "state/Store.h"

#include <QMessageBox>
#include <QStringList>

class QPushButton;

namespace tmk {

// The question put to the user when settings from another computer would allow more than this
// one does now. Warning style, "Apply" first and the default; opened with open(), never exec(),
// so nothing waits in a nested loop. Main thread.
class SafetyChangeAlert : public QMessageBox {
    Q_OBJECT
public:
    explicit SafetyChangeAlert(const QStringList& areas, QWidget* parent = nullptr);

    static QString titleText();
    static QString informativeTextFor(const QStringList& areas);
    static QString applyText() { return QStringLiteral("Apply"); }
    static QString keepText() { return QStringLiteral("Keep Current Settings"); }

    QPushButton* applyButton() const { return m_apply; }
    QPushButton* keepButton() const { return m_keep; }
    // After `finished`: whether the user chose to apply.
    bool applied() const;

    // The Store's hook: one alert per held change, answered when it closes.
    static Store::SafetyChangeConfirmation confirmation();

private:
    QPushButton* m_apply = nullptr;
    QPushButton* m_keep = nullptr;
};

} // namespace tmk
