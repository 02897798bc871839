/*
 * Holds the approval settings in memory and mirrors each change to UserDefaults. The constructor
 * reads every key once, with a fallback for a missing one; after that the getters answer from the
 * fields alone. The setters go through store, or setSound for the one text value, which update the
 * field, write the key and emit changed.
 */
#include "safety/ApprovalPrefs.h"

#include "platform/UserDefaults.h"

#include <QLoggingCategory>

namespace tmk {

Q_LOGGING_CATEGORY(lcApprovalPrefs, "tmk.approvalprefs")

ApprovalPrefs::ApprovalPrefs(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_showPanel(defaults.boolValue(showPanelKey).value_or(true))
    , m_notify(defaults.boolValue(notifyKey).value_or(true))
    , m_sendToPhone(defaults.boolValue(sendToPhoneKey).value_or(true))
    , m_sound(defaults.text(soundKey).value_or(defaultSound))
    , m_timeSensitive(defaults.boolValue(timeSensitiveKey).value_or(true))
    , m_remind(defaults.boolValue(remindKey).value_or(false))
{
}

ApprovalPrefs& ApprovalPrefs::shared()
{
    // Held by pointer and not deleted, so the instance stays usable while other statics are torn
    // down at exit.
    static ApprovalPrefs* instance = new ApprovalPrefs(UserDefaults::shared());
    return *instance;
}

void ApprovalPrefs::store(bool& field, const QString& key, bool on)
{
    // The field changes before the write, so a failed write is only logged: the new value still
    // holds for this run and listeners are still told.
    field = on;
    if (const Result<void> written = m_defaults.set(key, on); !written)
        qCWarning(lcApprovalPrefs) << written.error().message;
    Q_EMIT changed();
}

void ApprovalPrefs::setShowPanel(bool on) { store(m_showPanel, showPanelKey, on); }
void ApprovalPrefs::setNotify(bool on) { store(m_notify, notifyKey, on); }
void ApprovalPrefs::setSendToPhone(bool on) { store(m_sendToPhone, sendToPhoneKey, on); }
void ApprovalPrefs::setTimeSensitive(bool on) { store(m_timeSensitive, timeSensitiveKey, on); }
void ApprovalPrefs::setRemind(bool on) { store(m_remind, remindKey, on); }

void ApprovalPrefs::setSound(const QString& name)
{
    m_sound = name;
    if (const Result<void> written = m_defaults.set(soundKey, name); !written)
        qCWarning(lcApprovalPrefs) << written.error().message;
    Q_EMIT changed();
}

} // namespace tmk
