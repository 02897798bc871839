/*
 * Turns trusted devices into JSON and back, singly or as the whole stored list. encodeList gathers
 * the objects of toJson into one array; decodeList parses the bytes, passes each entry to fromJson
 * and returns the first error it meets. In memory a date counts from the Unix epoch, in the record
 * from 2001, and both directions shift by the same constant.
 */
#include "safety/TrustedDevice.h"

#include "platform/Json.h"

#include <QJsonArray>

#include <cmath>

namespace tmk {

QJsonObject TrustedDevice::toJson() const
{
    // Whole milliseconds are subtracted before the division, so the fraction survives: an addedAt
    // 1500 ms past the reference gives 1500 / 1000.0 = 1.5.
    const double seconds = double(addedAt.toMSecsSinceEpoch() - referenceEpochSeconds * 1000) / 1000.0;
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("publicKey"), QString::fromLatin1(publicKey.toBase64())},
        {QStringLiteral("addedAt"), seconds},
    };
}

Result<TrustedDevice> TrustedDevice::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue key = object.value(QStringLiteral("publicKey"));
    const QJsonValue added = object.value(QStringLiteral("addedAt"));
    if (!id.isString() || !name.isString() || !key.isString() || !added.isDouble())
        return fail("A trusted device lacks a field.");
    // Without the abort option Qt skips characters outside the alphabet, and a damaged key would
    // decode to other bytes instead of failing.
    const auto decoded = QByteArray::fromBase64Encoding(key.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail("A trusted device's key is not Base64.");
    const double seconds = added.toDouble();
    // Far outside any real date: refused rather than wrapped.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e11)
        return fail("A trusted device's date is out of range.");
    TrustedDevice device;
    device.id = id.toString();
    device.name = name.toString();
    device.publicKey = *decoded;
    // The bound of 1e11 s is 1e14 ms, well inside qint64, so neither the rounding nor the sum can
    // overflow. Rounding rather than truncating brings back the exact millisecond when seconds *
    // 1000 lands just below it.
    device.addedAt = QDateTime::fromMSecsSinceEpoch(referenceEpochSeconds * 1000 + qint64(std::llround(seconds * 1000)),
                                                    Qt::UTC);
    return device;
}

std::optional<QByteArray> TrustedDevice::encodeList(const QList<TrustedDevice>& devices)
{
    QJsonArray array;
    for (const TrustedDevice& device : devices)
        array.append(device.toJson());
    return json::writeCompact(array);
}

Result<QList<TrustedDevice>> TrustedDevice::decodeList(QByteArrayView bytes)
{
    const auto parsed = json::parse(bytes);
    if (!parsed)
        return parsed.error();
    if (!parsed->isArray())
        return fail("The trusted devices are not a list.");
    QList<TrustedDevice> devices;
    for (const QJsonValue& entry : parsed->toArray()) {
        if (!entry.isObject())
            return fail("A trusted device is not an object.");
        auto device = fromJson(entry.toObject());
        if (!device)
            return device.error();
        devices.append(std::move(device.value()));
    }
    return devices;
}

} // namespace tmk
