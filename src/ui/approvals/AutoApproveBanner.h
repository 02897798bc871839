#pragma once

#include "safety/Calendar.h"
#include "state/AutoApprove.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace tmk {

class Store;

// The one-line strip that says whether auto-approve is on, why and what it covers, with the
// auto-approve menu and, while it is on by hand, "Off". With showWhenOff false it hides (and
// takes no space) while auto-approve is off. Redrawn on each store change and every 30 s, for
// an end that passes. Main thread.
class AutoApproveBanner : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Calendar calendar = Calendar::system();
        // Calls the function every 30 s for as long as the banner lives; empty: a QTimer.
        std::function<void(QObject* owner, std::function<void()>)> everyHalfMinute;
    };

    static QString onTitle() { return QStringLiteral("Auto-approve is on"); }
    static QString offTitle() { return QStringLiteral("Auto-approve is off"); }
    static QString offDetail() { return QStringLiteral("Everything that needs your OK waits for you."); }
    static QString offText() { return QStringLiteral("Off"); }

    // The label with its first character upper-cased, " · ", then the coverage.
    static QString detailText(const QString& label, const AutoApprove& settings);
    // "changes on DEV, STAGING for 2 apps".
    static QString coverageText(const AutoApprove& settings);

    AutoApproveBanner(Store& store, bool showWhenOff, QWidget* parent = nullptr);
    AutoApproveBanner(Store& store, bool showWhenOff, Options options, QWidget* parent = nullptr);

    // Reads the store again.
    void refresh();
    bool isOn() const { return m_on; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Store> m_store;
    bool m_showWhenOff;
    Options m_options;
    bool m_on = false;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_menu = nullptr;
    QPushButton* m_off = nullptr;
};

} // namespace tmk
