#pragma once

#include "platform/Result.h"
#include "state/Risk.h"
#include "state/Tier.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The strict reading of activity records: every required key present with its JSON type, the
// optional ones missing, null or right. The first fault names the key and fails the record.
namespace tmk::activityjson {

QJsonValue riskValue(Risk risk);
QJsonValue tierValue(Tier tier);

class Reader {
public:
    explicit Reader(const QJsonObject& object) : m_object(object) {}

    bool string(QStringView key, QString& out);
    bool boolean(QStringView key, bool& out);
    bool integer(QStringView key, qint64& out);
    bool uuid(QStringView key, QUuid& out);
    bool date(QStringView key, QDateTime& out);
    bool risk(QStringView key, Risk& out);
    void optionalUuid(QStringView key, std::optional<QUuid>& out);
    void optionalDate(QStringView key, std::optional<QDateTime>& out);
    void optionalBoolean(QStringView key, std::optional<bool>& out);
    void optionalTier(QStringView key, std::optional<Tier>& out);

    void fail(QStringView key);
    bool ok() const { return m_error.isEmpty(); }
    Failure failure() const { return failureFor(m_error); }

private:
    static Failure failureFor(const QString& key) { return Failure{QStringLiteral("Bad or missing value for \"%1\".").arg(key)}; }
    QJsonValue required(QStringView key);
    QJsonValue optional(QStringView key);

    const QJsonObject& m_object;
    QString m_error;
};

} // namespace tmk::activityjson
