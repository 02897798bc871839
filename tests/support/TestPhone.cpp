/*
 * Plays the phone's side of the approval exchange on a zone object of its own over the shared
 * folder. announce() publishes the phone's id and public key; answer() finds a request through
 * records(), fills in the reply, signs it and writes it back. The zone's tasks are waited for on
 * the spot, so the methods return finished results.
 */
#include "support/TestPhone.h"

#include "platform/Json.h"
#include "safety/ApprovalSigning.h"
#include "support/TaskWait.h"

#include <QCoroTask>

namespace tmk::test {

TestPhone::TestPhone(QString syncFolder, QString id, QString name, std::optional<PhoneKey> key)
    : m_id(std::move(id)), m_name(std::move(name)), m_key(key ? *key : PhoneKey::generate()),
      m_zone(std::make_unique<FolderRecordZone>(std::move(syncFolder), FolderRecordZone::Options{200, 60'000}))
{
}

bool TestPhone::write(const ZoneRecord& record)
{
    return waitForTask(m_zone->modify({record}, {})).ok();
}

bool TestPhone::remove(const QString& name)
{
    return waitForTask(m_zone->modify({}, {name})).ok();
}

bool TestPhone::announce(const QString& record)
{
    ZoneRecord device{QStringLiteral("Device"), record.isEmpty() ? QStringLiteral("device-") + m_id : record, {}};
    device.set(QStringLiteral("deviceID"), ZoneValue::string(m_id));
    device.set(QStringLiteral("deviceName"), ZoneValue::string(m_name));
    device.set(QStringLiteral("publicKey"), ZoneValue::data(m_key.publicKey()));
    return write(device);
}

// Starts without a token, so each call reads the zone from the beginning, page by page. A failed
// fetch returns what was gathered so far; an empty list can therefore also mean that the read
// failed.
QList<ZoneRecord> TestPhone::records(const QString& type)
{
    QList<ZoneRecord> out;
    std::optional<QByteArray> token;
    for (;;) {
        auto changes = waitForTask(m_zone->fetchChanges(token));
        if (!changes)
            return out;
        for (const auto& m : changes->modified) {
            if (m.record && m.record->type == type)
                out.append(m.record.value());
        }
        if (!changes->moreComing)
            break;
        token = changes->token;
    }
    return out;
}

bool TestPhone::answer(const QString& requestName, const Answer& answer)
{
    // Works on a copy of the stored record, so fields not set below go back as they were.
    for (ZoneRecord record : records(QStringLiteral("Approval"))) {
        if (record.name != requestName)
            continue;
        // The same time goes into the field and the signed payload; two readings of the clock
        // could differ and break the signature.
        const QDateTime at = answer.answeredAt.value_or(clock ? clock() : QDateTime::currentDateTimeUtc());
        const QString deviceID = answer.deviceID.value_or(m_id);
        const PhoneKey& signer = answer.signer ? *answer.signer : m_key;
        record.set(QStringLiteral("status"), ZoneValue::string(answer.status));
        record.set(QStringLiteral("answeredBy"), ZoneValue::string(answer.deviceName.value_or(m_name)));
        record.set(QStringLiteral("answeredAt"), ZoneValue::dateTime(at));
        record.set(QStringLiteral("deviceID"), ZoneValue::string(deviceID));
        record.set(QStringLiteral("deviceName"), ZoneValue::string(answer.deviceName.value_or(m_name)));
        if (answer.sign) {
            const auto id = json::parseUuid(requestName).value_or(QUuid());
            // With `spoil` the record says "approved" while the signature covers "approved!", so
            // it is well formed but does not match.
            const QString signedStatus = answer.spoil ? answer.status + QStringLiteral("!") : answer.status;
            record.set(QStringLiteral("devicePublicKey"), ZoneValue::data(signer.publicKey()));
            record.set(QStringLiteral("signature"),
                       ZoneValue::data(signer.sign(ApprovalSigning::payload(id, signedStatus, at, deviceID))));
        }
        return write(record);
    }
    return false;
}

} // namespace tmk::test
