#pragma once

#include "platform/FolderRecordZone.h"
#include "support/PhoneKey.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tmk::test {

// The companion app as the relay meets it: a peer on the same zone folder that announces itself,
// reads what this computer published and writes signed answers into "Approval" records. Calls
// wait for the zone (test code only).
class TestPhone {
public:
    TestPhone(QString syncFolder, QString id = QStringLiteral("PHONE-1"), QString name = QStringLiteral("Test Phone"),
              std::optional<PhoneKey> key = std::nullopt);

    struct Answer {
        QString status = QStringLiteral("approved");
        std::optional<QDateTime> answeredAt; // none: now
        bool sign = true;                    // no keys and no signature when false
        bool spoil = false;                  // a signature over another text
        std::optional<QString> deviceName;   // none: the phone's name
        std::optional<QString> deviceID;     // none: the phone's id
        const PhoneKey* signer = nullptr;    // none: the phone's key
    };

    // The phone's clock for answers; empty: the system clock.
    std::function<QDateTime()> clock;

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    const PhoneKey& key() const { return m_key; }
    FolderRecordZone& zone() { return *m_zone; }

    // A "Device" record named after the phone, unless `record` names another.
    bool announce(const QString& record = {});
    // Answers the "Approval" record of that request; false when there is none.
    bool answer(const QString& requestName, const Answer& answer);
    // Every record of the type now in the zone.
    QList<ZoneRecord> records(const QString& type);
    bool write(const ZoneRecord& record);
    bool remove(const QString& name);

private:
    QString m_id;
    QString m_name;
    PhoneKey m_key;
    std::unique_ptr<FolderRecordZone> m_zone;
};

} // namespace tmk::test
