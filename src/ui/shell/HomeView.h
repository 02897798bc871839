#pragma once

#include "ui/shell/HomeModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tmk {

class StatTile;

// The home screen: the status header with the pause button, a place for the auto-approve
// banner, the approvals banner, today's five figures, the latest calls and the first steps.
// A thin view of HomeModel, redrawn once per turn of the event loop after any change. Main thread.
class HomeView : public QWidget {
    Q_OBJECT
public:
    // Makes the widget shown under the header; empty: nothing there.
    using BannerFactory = std::function<QWidget*(QWidget* parent)>;

    struct Options {
        HomeModel::Options model;
        BannerFactory banner;
    };

    explicit HomeView(Options options, QWidget* parent = nullptr);

    HomeModel& model() { return *m_model; }
    // Redraws at once (also run, coalesced, after each change of the model).
    void refresh();

private:
    void schedule();
    void rebuildLatest();
    void rebuildQuickInstall();

    HomeModel* m_model;
    bool m_scheduled = false;

    class HomeHeader* m_header;
    QWidget* m_approvalsBanner;
    QLabel* m_bannerText;
    QList<StatTile*> m_tiles;
    QVBoxLayout* m_latest;
    QVBoxLayout* m_quickInstall;
    QStringList m_quickInstallIDs;
    QWidget* m_firstConnection;
};

} // namespace tmk
