#pragma once

#include "platform/Result.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <set>

namespace tmk {

// One timed auto-approve window. A default-constructed schedule is the built-in one:
// "Quiet hours", daily 22:00 to 07:00, weekdays {1, 7}, a once window from now for an hour.
struct AutoSchedule {
    enum class Kind {
        Once,
        Daily,
        Weekly,
    };

    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Quiet hours");
    bool enabled = true;
    Kind kind = Kind::Daily;
    QDateTime start = QDateTime::currentDateTimeUtc();             // once window: first moment
    QDateTime end = start.addSecs(3600);                           // once window: end, exclusive
    int fromMinute = 1320; // minute of the day a daily or weekly window opens
    int toMinute = 420;    // closes (exclusive); not above fromMinute runs past midnight
    std::set<int> weekdays{1, 7}; // 1 Sunday ... 7 Saturday; stored unchecked

    static constexpr std::array<Kind, 3> allKinds{Kind::Once, Kind::Daily, Kind::Weekly};
    // "once", "daily", "weekly"; also the id.
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& text);

    // All nine keys.
    QJsonObject toJson() const;
    // Lenient per key: absent or null takes the built-in value (a fresh id; start the time of
    // reading, end an hour later); a wrong type or an unknown kind fails the record.
    static Result<AutoSchedule> fromJson(const QJsonObject& object);
    static Result<AutoSchedule> fromJsonValue(const QJsonValue& value);

    bool operator==(const AutoSchedule&) const = default;
};

// AutoSchedule.Kind.title: "Once", "Every day", "Every week".
QString title(AutoSchedule::Kind kind);

inline size_t qHash(AutoSchedule::Kind kind, size_t seed = 0) { return ::qHash(static_cast<int>(kind), seed); }
size_t qHash(const AutoSchedule& schedule, size_t seed = 0);

} // namespace tmk
