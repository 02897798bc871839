/*
 * Gives the approvals page its fixed wording and turns the user's picks into writes on the Store.
 * The readers ask the Store again on each call, so a redraw shows what is stored now. The choose
 * methods compare a pick with the current value first and write only a real change. The Store is
 * held through a QPointer: once it is destroyed, the readers fall back to a neutral value and the
 * choose methods do nothing.
 */
#include "ui/settings/ApprovalSettingsModel.h"

#include "platform/SystemSound.h"
#include "safety/ApprovalSigning.h"
#include "state/Store.h"

#include <QRegularExpression>

namespace tmk {

QString ApprovalSettingsModel::devicesFooter()
{
    return QStringLiteral("Every answer from a phone or iPad is signed by a key that never leaves it. This computer acts on "
                          "approvals only from devices listed here; declines are always followed.");
}

QString ApprovalSettingsModel::noDevicesText()
{
    return QStringLiteral("None yet. Open Tandemark on your iPhone or iPad (the same sync folder); this computer then asks "
                          "whether to trust it.");
}

QString ApprovalSettingsModel::approveCaption()
{
    return QStringLiteral("Unanswered changes run on their own. Destructive actions and anything that needs your password "
                          "are still declined.");
}

QString ApprovalSettingsModel::declineCaption()
{
    return QStringLiteral("Unanswered requests are declined and the AI app is told so. This is the safest choice.");
}

QString ApprovalSettingsModel::appsFooter()
{
    return QStringLiteral("Destructive actions on production always ask, whatever the app's trust level. Finer rules live in Safety.");
}

QStringList ApprovalSettingsModel::sounds()
{
    QStringList names = SystemSound::names();
    names.append(QStringLiteral("None"));
    return names;
}

const std::array<std::pair<const char*, int>, 6>& ApprovalSettingsModel::waits()
{
    // Built on first use and then shared. waitIndex and chooseWait both use a row's position as
    // the index, so index 3 means "5 minutes" and 300 seconds in either direction.
    static const std::array<std::pair<const char*, int>, 6> table{{
        {"30 seconds", 30},
        {"1 minute", 60},
        {"2 minutes", 120},
        {"5 minutes", 300},
        {"15 minutes", 900},
        {"1 hour", 3600},
    }};
    return table;
}

QString ApprovalSettingsModel::modeCaption(ClientMode mode)
{
    switch (mode) {
    case ClientMode::Standard: return QStringLiteral("Uses the defaults and rules in Safety.");
    case ClientMode::ReadOnly: return QStringLiteral("Can read; every change is refused.");
    case ClientMode::AskAll: return QStringLiteral("Asks before every call, reads included.");
    case ClientMode::Trusted: return QStringLiteral("Changes on dev and staging run without asking.");
    }
    return {};
}

ApprovalSettingsModel::ApprovalSettingsModel(Store& store, Calendar calendar) : m_store(&store), m_calendar(std::move(calendar)) {}

int ApprovalSettingsModel::waitIndex() const
{
    if (!m_store)
        return -1;
    // Whole seconds are exact in a double, so == is enough here: a stored 300.0 gives index 3,
    // while 45.0 matches no row and gives -1.
    for (size_t i = 0; i < waits().size(); ++i)
        if (m_store->approvalTimeout() == double(waits()[i].second))
            return int(i);
    return -1;
}

void ApprovalSettingsModel::chooseWait(int index)
{
    // The sign is tested before the cast, since -1 as size_t would be a huge number. When the
    // stored time is in no row, waitIndex() is -1 and a valid pick is written.
    if (m_store && index >= 0 && size_t(index) < waits().size() && index != waitIndex())
        m_store->setApprovalTimeout(waits()[size_t(index)].second);
}

TimeoutOutcome ApprovalSettingsModel::outcome() const
{
    return m_store ? m_store->safetyDefaults().timeoutOutcome : TimeoutOutcome::Decline;
}

void ApprovalSettingsModel::chooseOutcome(TimeoutOutcome outcome)
{
    // this-> is needed because the parameter hides the method of the same name.
    if (m_store && outcome != this->outcome())
        m_store->updateSafetyDefaults([outcome](SafetyDefaults& d) { d.timeoutOutcome = outcome; });
}

QString ApprovalSettingsModel::outcomeCaption() const
{
    return outcomeWarns() ? approveCaption() : declineCaption();
}

QString ApprovalSettingsModel::deviceCode(const TrustedDevice& device)
{
    // The code comes from the public key alone, so a device shows the same code before and after
    // it is trusted.
    return ApprovalSigning::pairingCode(device.publicKey);
}

QString ApprovalSettingsModel::announcedLine(const TrustedDevice& device) const
{
    return QStringLiteral("Not trusted yet \u00b7 check it shows code ") + deviceCode(device);
}

QString ApprovalSettingsModel::trustedLine(const TrustedDevice& device) const
{
    return QStringLiteral("Code ") + deviceCode(device) + QStringLiteral(" \u00b7 trusted ") + shortDate(device.addedAt);
}

QString ApprovalSettingsModel::shortDate(const QDateTime& moment) const
{
    // For example, "dddd, MMMM d, yyyy" becomes "dddd, MMM d, yyyy" and then "MMM d, yyyy". The
    // pattern needs four d's in a row, so the day of the month stays.
    QString format = m_calendar.locale.dateFormat(QLocale::LongFormat);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    // Converted to the calendar's zone before the date is taken: 23:30 UTC is already the next day
    // at UTC+1.
    return m_calendar.locale.toString(moment.toTimeZone(m_calendar.zone).date(), format.trimmed());
}

QList<ClientSettings> ApprovalSettingsModel::apps() const
{
    return m_store ? m_store->clients() : QList<ClientSettings>{};
}

void ApprovalSettingsModel::chooseMode(const QString& key, ClientMode mode)
{
    if (!m_store)
        return;
    // The record is read afresh, so its other fields go back as they are stored now. A deleted app
    // is left alone instead of being written again.
    std::optional<ClientSettings> client = m_store->client(key);
    if (!client || client->deleted || client->mode == mode)
        return;
    client->mode = mode;
    m_store->upsertClient(*client);
}

} // namespace tmk
