#pragma once

#include "ui/shell/AppSection.h"
#include "ui/shell/HelpActions.h"
#include "ui/shell/HomeView.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <map>

class QListView;
class QMenu;
class QStandardItemModel;
class QToolButton;
class QVBoxLayout;

namespace tmk {

class LineLimitedLabel;
class StatusDot;

// The main window's content: the sidebar of sections with the approvals badge, the status footer
// with Settings and the help menu, and the detail column showing the selected section's screen.
// It follows Router.section, and a click in the sidebar sets it. Each time a section becomes the
// selected one its screen is made anew from the factory handed in; home is made here. Main thread.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using SectionFactory = std::function<QWidget*()>;

    struct Options {
        HomeView::Options home;                         // its model's services are the window's too
        std::map<AppSection, SectionFactory> sections;  // activity … vault; a missing one shows a placeholder
        HelpActions help;                               // an empty member leaves its item disabled
    };

    static constexpr int sidebarMinimum = 200;
    static constexpr int sidebarIdeal = 220;
    static constexpr int sidebarMaximum = 260;
    static constexpr int badgeRole = Qt::UserRole + 1;
    static constexpr int sectionRole = Qt::UserRole + 2;
    static inline const QString helpToolTip = QStringLiteral("Help and feedback");

    // The footer's rules.
    static QString statusText(bool paused, bool running);
    static QColor statusColour(bool paused, bool running);
    static bool dotPulses(bool paused, qsizetype liveClients);
    static QString activeAppsText(qsizetype liveClients);
    static QString sectionSymbol(AppSection section);

    explicit MainWindow(Options options, QWidget* parent = nullptr);

    QListView* sidebar() const { return m_list; }
    // The screen the detail column shows now.
    QWidget* screen() const { return m_screen; }
    QMenu* helpMenu() const { return m_helpMenu; }
    StatusDot* statusDot() const { return m_dot; }

private:
    void showSection();
    void selectRow();
    void refreshFooter();
    void refreshBadge();
    QWidget* makeScreen(AppSection section);

    Options m_options;
    QStandardItemModel* m_items;
    QListView* m_list;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
    QWidget* m_screen = nullptr;
    std::optional<AppSection> m_shown;
    bool m_firstShown = false;

    QWidget* m_statusRow;
    StatusDot* m_dot = nullptr;
    class QLabel* m_status;
    class QLabel* m_activeApps;
    LineLimitedLabel* m_error;
    QMenu* m_helpMenu;
};

} // namespace tmk
