#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tmk {

// A phone allowed to answer approvals, or one that only announced itself through the relay.
struct TrustedDevice {
    QString id;           // the device's relay id ("deviceID" of its records)
    QString name;
    QByteArray publicKey; // P-256, X9.63 uncompressed: 0x04, X, Y
    QDateTime addedAt;

    bool operator==(const TrustedDevice&) const = default;

    // Seconds since 2001-01-01 00:00:00 UTC, the epoch of the stored form.
    static constexpr qint64 referenceEpochSeconds = 978307200;

    // {"addedAt": seconds since 2001 with fraction, "id", "name", "publicKey": Base64 with padding}
    QJsonObject toJson() const;
    // All four keys required with their types; other keys ignored.
    static Result<TrustedDevice> fromJson(const QJsonObject& object);

    // The stored list: one compact JSON array. Decoding fails whole when one entry fails.
    static std::optional<QByteArray> encodeList(const QList<TrustedDevice>& devices);
    static Result<QList<TrustedDevice>> decodeList(QByteArrayView bytes);
};

} // namespace tmk
