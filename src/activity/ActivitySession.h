#pragma once

#include "platform/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

// One AI app's run of calls that follow each other closely.
struct ActivitySession {
    QUuid id = QUuid::createUuid();
    QString clientKey;
    QString clientName;
    QString transport; // "stdio", "http" or "cli"
    QDateTime startedAt;
    QDateTime lastActivity;
    qint64 eventCount = 1;

    bool operator==(const ActivitySession&) const = default;

    QJsonObject toJson() const;
    static Result<ActivitySession> fromJson(const QJsonObject& object);

    // "sessions.json": one array in the shared encoder's form.
    static std::optional<QByteArray> encodeList(const QList<ActivitySession>& sessions);
    static Result<QList<ActivitySession>> decodeList(QByteArrayView bytes);
};

} // namespace tmk
