#pragma once

#include "safety/Calendar.h"
#include "ui/approvals/AutoApproveBanner.h"
#include "ui/settings/AutoApproveSettingsModel.h"
#include "ui/settings/ScheduleEditor.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tmk {

class Store;

// The "Auto-Approve" settings page: the banner, the schedules, what auto-approve approves and
// for which apps. Writes through at once; a redraw from a store change sets the controls
// without writing. Main thread.
class AutoApproveSettings : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Calendar calendar = Calendar::system();
        AutoApproveBanner::Options banner;
    };

    explicit AutoApproveSettings(Store& store, QWidget* parent = nullptr);
    AutoApproveSettings(Store& store, Options options, QWidget* parent = nullptr);

    // The open schedule sheet, if any.
    ScheduleEditor* editor() const { return m_editor; }
    void openEditor(const AutoSchedule& schedule);

private:
    void redraw();
    void rebuildSchedules();
    void rebuildApps();

    QPointer<Store> m_store;
    Options m_options;
    AutoApproveSettingsModel m_model;
    QPointer<ScheduleEditor> m_editor;
    QLabel* m_noSchedules;
    QWidget* m_scheduleRows;
    QVBoxLayout* m_scheduleLayout;
    QComboBox* m_upTo;
    std::map<Tier, QCheckBox*> m_tiers;
    QWidget* m_warning;
    QCheckBox* m_includeLocal;
    QCheckBox* m_everyApp;
    QWidget* m_appRows;
    QVBoxLayout* m_appLayout;
    QCheckBox* m_silent;
};

} // namespace tmk
