#pragma once

#include "platform/Result.h"
#include "state/Risk.h"
#include "state/Tier.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

// The record of one tool call. Its JSON object is one line of an activity day file.
struct ActivityEvent {
    enum class Status { Waiting, Running, Done, Failed, Denied, Undone };

    // One timed chunk of streamed output.
    struct Frame {
        double t = 0; // seconds from startedAt
        QString text;
        bool operator==(const Frame& other) const { return t == other.t && text == other.text; }
    };

    QUuid id = QUuid::createUuid();
    QUuid sessionID;
    QString clientKey;
    QString clientName;
    QString tool;
    QString plug;
    std::optional<QUuid> connectionID;
    QString connectionName;
    std::optional<Tier> tier;
    Risk risk = Risk::Read;
    QString title;
    QString input;
    Status status = Status::Running;
    QDateTime startedAt = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> endedAt;
    QString output;
    bool outputTruncated = false;
    QString detail;
    QString approvedBy;
    std::optional<bool> asked;
    std::optional<QUuid> undoID;
    QList<Frame> frames;

    bool operator==(const ActivityEvent&) const = default;

    static QString statusText(Status status);
    static std::optional<Status> statusFromText(const QString& text);

    QJsonObject toJson() const;
    // Strict: every required key present with its type; unknown keys ignored.
    static Result<ActivityEvent> fromJson(const QJsonObject& object);

    // The day-file form: the shared encoder's bytes (sorted keys, "\/"), without the line feed.
    std::optional<QByteArray> encode() const;
    static Result<ActivityEvent> decode(QByteArrayView bytes);
};

bool isEventInProgress(const ActivityEvent& event);

// Characters of all outputs divided by 4, rounded down.
qint64 approximateTokens(const QList<ActivityEvent>& events);

} // namespace tmk
