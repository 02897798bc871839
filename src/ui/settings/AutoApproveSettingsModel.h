#pragma once

#include "state/AutoApprove.h"
#include "state/ClientSettings.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

namespace tmk {

class Store;

// What the auto-approve settings page shows and does, without widgets: each change reads the
// store's whole safety defaults, changes one field of auto-approve and assigns it once (one
// save). Nothing here writes unless a user action calls it. Main thread.
class AutoApproveSettingsModel {
public:
    static QString footerText();
    static QString noSchedulesText();
    static QString productionWarningText();
    static QString whichAppsFooterText();
    static QString everyAppText() { return QStringLiteral("Every AI app"); }
    static QString includeLocalText() { return QStringLiteral("Actions without a connection (web, files)"); }
    static QString silentText() { return QStringLiteral("Stay silent (no panel, sound or notification)"); }
    // "Reads", "Changes", "Changes and deletions".
    static QString upToTitle(Risk risk);

    explicit AutoApproveSettingsModel(Store& store);

    AutoApprove value() const;
    // The Production switch alone decides.
    bool showsProductionWarning() const;
    bool everyApp() const { return value().apps.isEmpty(); }
    // Every known app, most recently seen first, while the page lists them (apps not empty).
    QList<ClientSettings> listedApps() const;

    void setUpTo(Risk risk);
    void setTier(Tier tier, bool on);
    void setIncludeLocal(bool on);
    void setSilent(bool on);
    // Off copies the known apps' keys; with no known app nothing is written.
    void setEveryApp(bool on);
    // Keys of unknown apps in the list are left where they are.
    void setApp(const QString& key, bool on);
    // A schedule gone from the store meanwhile writes nothing.
    void setScheduleEnabled(const QUuid& id, bool on);
    void deleteSchedule(const QUuid& id);
    // "Quiet hours", daily 22:00–07:00, from the store's now for an hour when made a once window.
    AutoSchedule newSchedule() const;

private:
    void change(const std::function<void(AutoApprove&)>& edit);

    QPointer<Store> m_store;
};

} // namespace tmk
