#pragma once

#include "ui/shell/WelcomeModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QStackedWidget;

namespace tmk {

// The welcome window's content and the window itself: the header, the page area that scrolls,
// and the bar with Back, the page dots and the forward button. Its model lives as long as it
// does; every appearance reads the notification status again. Main thread.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 600;
    static constexpr int windowHeight = 700;
    static constexpr int headerHeight = 200;

    explicit WelcomeView(WelcomeModel::Options options = {}, QWidget* parent = nullptr);

    WelcomeModel& model() { return *m_model; }
    // The connection editor's sheet while it is open.
    QDialog* sheet() const { return m_sheet; }

protected:
    void showEvent(class QShowEvent* event) override;

private:
    void showPage();
    void openEditor();

    WelcomeModel* m_model;
    QStackedWidget* m_pages;
    QPushButton* m_back;
    QPushButton* m_forward;
    class WelcomeDots* m_dots;
    QPointer<QDialog> m_sheet;
};

} // namespace tmk
