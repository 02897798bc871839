#pragma once

#include "safety/Calendar.h"
#include "safety/TrustedDevice.h"
#include "state/ClientSettings.h"
#include "state/TimeoutOutcome.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

namespace tmk {

class Store;

// What the approvals settings page shows and does on the Store, without widgets: the waiting
// time and its outcome, the device lines and the modes per AI app. A value no entry stands for
// is shown as no entry and kept. Main thread.
class ApprovalSettingsModel {
public:
    static QString whereFooter() { return QStringLiteral("Whichever device answers first wins; the others clear themselves."); }
    static QString devicesFooter();
    static QString noDevicesText();
    static QString timeSensitiveText() { return QStringLiteral("Break through Do Not Disturb (time-sensitive)"); }
    static QString approveCaption();
    static QString declineCaption();
    static QString noAppsText() { return QStringLiteral("AI apps appear here after their first call."); }
    static QString appsFooter();
    // The nine system sounds, then "None".
    static QStringList sounds();
    // "30 seconds" … "1 hour" with their seconds.
    static const std::array<std::pair<const char*, int>, 6>& waits();
    static QString modeCaption(ClientMode mode);

    ApprovalSettingsModel(Store& store, Calendar calendar);

    // -1 for a stored time that is none of the six.
    int waitIndex() const;
    void chooseWait(int index);
    TimeoutOutcome outcome() const;
    void chooseOutcome(TimeoutOutcome outcome);
    QString outcomeCaption() const;
    bool outcomeWarns() const { return outcome() == TimeoutOutcome::Approve; }

    // The pairing code the device must show too.
    static QString deviceCode(const TrustedDevice& device);
    QString announcedLine(const TrustedDevice& device) const;
    QString trustedLine(const TrustedDevice& device) const;
    // The locale's long date without the weekday and with the month abbreviated ("Mar 5, 2025").
    QString shortDate(const QDateTime& moment) const;

    QList<ClientSettings> apps() const;
    // A copy of the app's record with only the mode changed; the same mode writes nothing.
    void chooseMode(const QString& key, ClientMode mode);

private:
    QPointer<Store> m_store;
    Calendar m_calendar;
};

} // namespace tmk
