#pragma once

#include <QObject>
#include <QString>

namespace tmk {

class UserDefaults;

// How this computer asks for approval: panel, notification, phone, sound, urgency, reminder.
// Kept in the user's defaults of this computer only, read once at creation and written at once
// on every change; every surface shares one instance, so a change on one shows on all.
// Main thread only.
class ApprovalPrefs : public QObject {
    Q_OBJECT
public:
    static inline const QString showPanelKey = QStringLiteral("ap.showPanel");
    static inline const QString notifyKey = QStringLiteral("ap.notify");
    static inline const QString sendToPhoneKey = QStringLiteral("ap.sendToPhone");
    static inline const QString soundKey = QStringLiteral("ap.sound");
    static inline const QString timeSensitiveKey = QStringLiteral("ap.timeSensitive");
    static inline const QString remindKey = QStringLiteral("ap.remind");

    static inline const QString defaultSound = QStringLiteral("Glass");
    // The sound that means silence, for the panel's sound and the notification's.
    static inline const QString noSound = QStringLiteral("None");

    explicit ApprovalPrefs(UserDefaults& defaults, QObject* parent = nullptr);

    // Over UserDefaults::shared(), made on first use.
    static ApprovalPrefs& shared();

    bool showPanel() const { return m_showPanel; }
    bool notify() const { return m_notify; }
    bool sendToPhone() const { return m_sendToPhone; }
    QString sound() const { return m_sound; }
    bool timeSensitive() const { return m_timeSensitive; }
    bool remind() const { return m_remind; }
    // Whether the sound is silence.
    bool silent() const { return m_sound == noSound; }

    void setShowPanel(bool on);
    void setNotify(bool on);
    void setSendToPhone(bool on);
    void setSound(const QString& name);
    void setTimeSensitive(bool on);
    void setRemind(bool on);

Q_SIGNALS:
    // After every write, also one that stores the value already held.
    void changed();

private:
    void store(bool& field, const QString& key, bool on);

    UserDefaults& m_defaults;
    bool m_showPanel;
    bool m_notify;
    bool m_sendToPhone;
    QString m_sound;
    bool m_timeSensitive;
    bool m_remind;
};

} // namespace tmk
