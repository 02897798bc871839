/*
 * Reads typed values out of one JSON object for a record's fromJson, and gives the JSON values of
 * two enums for writing. The required reads build on each other, uuid and date on string and risk
 * on integer, so the innermost failing step records the key. A caller may ignore the return values
 * and ask ok() once after the last read. The Reader holds a reference to its object, which must
 * outlive it.
 */
#include "activity/ActivityJson.h"

#include "platform/Json.h"

namespace tmk::activityjson {

QJsonValue riskValue(Risk risk)
{
    return QJsonValue(rawValue(risk));
}

QJsonValue tierValue(Tier tier)
{
    return QJsonValue(rawValue(tier));
}

void Reader::fail(QStringView key)
{
    // The first key stays, so failing again for the same value, as string does after required,
    // changes nothing.
    if (m_error.isEmpty())
        m_error = key.toString();
}

QJsonValue Reader::required(QStringView key)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        fail(key);
    return value;
}

QJsonValue Reader::optional(QStringView key)
{
    return m_object.value(key);
}

bool Reader::string(QStringView key, QString& out)
{
    const QJsonValue value = required(key);
    if (!value.isString()) {
        fail(key);
        return false;
    }
    out = value.toString();
    return true;
}

bool Reader::boolean(QStringView key, bool& out)
{
    const QJsonValue value = required(key);
    if (!value.isBool()) {
        fail(key);
        return false;
    }
    out = value.toBool();
    return true;
}

bool Reader::integer(QStringView key, qint64& out)
{
    const QJsonValue value = required(key);
    // Tested first because toInteger turns a value that is no integer into 0 without any sign of
    // it.
    if (!json::isInteger(value)) {
        fail(key);
        return false;
    }
    out = value.toInteger();
    return true;
}

bool Reader::uuid(QStringView key, QUuid& out)
{
    QString text;
    if (!string(key, text))
        return false;
    const auto id = json::parseUuid(text);
    if (!id) {
        fail(key);
        return false;
    }
    out = *id;
    return true;
}

bool Reader::date(QStringView key, QDateTime& out)
{
    QString text;
    if (!string(key, text))
        return false;
    const auto when = json::parseDate(text);
    if (!when) {
        fail(key);
        return false;
    }
    out = *when;
    return true;
}

bool Reader::risk(QStringView key, Risk& out)
{
    qint64 n = 0;
    if (!integer(key, n))
        return false;
    const auto value = riskFromRawValue(n);
    // A number without a matching Risk fails the record and leaves out as it was.
    if (!value) {
        fail(key);
        return false;
    }
    out = *value;
    return true;
}

void Reader::optionalUuid(QStringView key, std::optional<QUuid>& out)
{
    const QJsonValue value = optional(key);
    // Emptied before the checks, so a missing, null or bad value leaves no older one behind.
    out.reset();
    if (value.isUndefined() || value.isNull())
        return;
    // A value of another type becomes nullopt and so takes the same way out as text that does not
    // parse.
    const auto id = value.isString() ? json::parseUuid(value.toString()) : std::nullopt;
    if (!id)
        return fail(key);
    out = *id;
}

void Reader::optionalDate(QStringView key, std::optional<QDateTime>& out)
{
    const QJsonValue value = optional(key);
    out.reset();
    if (value.isUndefined() || value.isNull())
        return;
    const auto when = value.isString() ? json::parseDate(value.toString()) : std::nullopt;
    if (!when)
        return fail(key);
    out = *when;
}

void Reader::optionalBoolean(QStringView key, std::optional<bool>& out)
{
    const QJsonValue value = optional(key);
    out.reset();
    if (value.isUndefined() || value.isNull())
        return;
    // No conversion: 0 or "false" fails, and a missing key stays distinct from false.
    if (!value.isBool())
        return fail(key);
    out = value.toBool();
}

void Reader::optionalTier(QStringView key, std::optional<Tier>& out)
{
    const QJsonValue value = optional(key);
    out.reset();
    if (value.isUndefined() || value.isNull())
        return;
    const auto tier = value.isString() ? tierFromRawValue(value.toString()) : std::nullopt;
    if (!tier)
        return fail(key);
    out = *tier;
}

} // namespace tmk::activityjson
