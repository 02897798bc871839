#pragma once

#include "safety/Calendar.h"
#include "ui/settings/ApprovalDevices.h"
#include "ui/settings/ApprovalSettingsModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tmk {

class ApprovalPrefs;
class Store;

// The "Approvals" settings page: where approvals are asked, which phones may answer, the
// sound, how long a request waits and what happens then, and the trust per AI app. Writes
// through at once; a redraw from any of its services sets the controls without writing.
// Main thread.
class ApprovalSettings : public QWidget {
    Q_OBJECT
public:
    struct Options {
        Calendar calendar = Calendar::system();
        std::function<void(const QString&)> play; // empty: SystemSound::play
    };

    ApprovalSettings(Store& store, ApprovalPrefs& prefs, ApprovalDevices& devices, QWidget* parent = nullptr);
    ApprovalSettings(Store& store, ApprovalPrefs& prefs, ApprovalDevices& devices, Options options, QWidget* parent = nullptr);

private:
    void redrawPrefs();
    void redrawTimeout();
    void rebuildDevices();
    void rebuildApps();

    QPointer<Store> m_store;
    QPointer<ApprovalPrefs> m_prefs;
    QPointer<ApprovalDevices> m_devices;
    Options m_options;
    ApprovalSettingsModel m_model;
    QCheckBox* m_showPanel;
    QCheckBox* m_notify;
    QCheckBox* m_sendToPhone;
    QCheckBox* m_remind;
    QLabel* m_noDevices;
    QWidget* m_deviceRows;
    QVBoxLayout* m_deviceLayout;
    QComboBox* m_sound;
    QToolButton* m_play;
    QCheckBox* m_timeSensitive;
    QComboBox* m_wait;
    QComboBox* m_outcome;
    QLabel* m_outcomeCaption;
    QLabel* m_noApps;
    QWidget* m_appRows;
    QVBoxLayout* m_appLayout;
};

} // namespace tmk
