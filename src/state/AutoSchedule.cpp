/*
 * Converts timed auto-approve windows to JSON and back, and gives their kinds stored words, titles
 * and the schedules a hash. A record is read onto a default-constructed schedule by one
 * RecordReader, which collects failures until finish. Minutes and weekdays are taken as they come,
 * with no check against the clock or the week.
 */
#include "state/AutoSchedule.h"

#include "platform/Json.h"
#include "state/RecordReader.h"

#include <QJsonArray>

namespace tmk {

QString AutoSchedule::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Once:
        return QStringLiteral("once");
    case Kind::Daily:
        return QStringLiteral("daily");
    case Kind::Weekly:
        return QStringLiteral("weekly");
    }
    return {};
}

std::optional<AutoSchedule::Kind> AutoSchedule::kindFromRawValue(const QString& text)
{
    // Goes through rawValue rather than a second table, so a word that is written can be read,
    // provided its kind stands in allKinds.
    for (const Kind kind : allKinds) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

// Kept apart from rawValue, so rewording a title leaves stored records readable.
QString title(AutoSchedule::Kind kind)
{
    switch (kind) {
    case AutoSchedule::Kind::Once:
        return QStringLiteral("Once");
    case AutoSchedule::Kind::Daily:
        return QStringLiteral("Every day");
    case AutoSchedule::Kind::Weekly:
        return QStringLiteral("Every week");
    }
    return {};
}

QJsonObject AutoSchedule::toJson() const
{
    QJsonArray days;
    for (const int day : weekdays)
        days.append(day);
    return QJsonObject{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("start"), json::formatDate(start)},
        {QStringLiteral("end"), json::formatDate(end)},
        {QStringLiteral("fromMinute"), fromMinute},
        {QStringLiteral("toMinute"), toMinute},
        {QStringLiteral("weekdays"), days},
    };
}

Result<AutoSchedule> AutoSchedule::fromJson(const QJsonObject& object)
{
    // The defaults are fixed here, before any key is read: a fresh id, the current time as start,
    // and an end derived from that start.
    AutoSchedule s;
    RecordReader r(object, QStringLiteral("auto-approve schedule"));
    r.uuid("id", s.id);
    r.text("name", s.name);
    r.boolean("enabled", s.enabled);
    r.word("kind", s.kind, kindFromRawValue);
    r.date("start", s.start);
    r.date("end", s.end);
    r.integer("fromMinute", s.fromMinute);
    r.integer("toMinute", s.toMinute);
    if (const auto days = r.value("weekdays"); days && r.ok()) {
        if (!days->isArray()) {
            r.fail("weekdays", "is not a list");
        } else {
            // The set drops repeats and sorts, so [7, 1, 7] becomes {1, 7}. An empty list gives no
            // weekdays, not the default pair.
            std::set<int> read;
            for (const QJsonValue& day : days->toArray()) {
                const auto n = RecordReader::wholeNumber(day);
                // Checked before the cast below: 3000000000 is a whole number but does not fit an
                // int, and would otherwise arrive as a different day.
                if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
                    r.fail("weekdays", "holds an entry that is not a whole number");
                    break;
                }
                read.insert(static_cast<int>(*n));
            }
            if (r.ok())
                s.weekdays = std::move(read);
        }
    }
    return r.finish(std::move(s));
}

Result<AutoSchedule> AutoSchedule::fromJsonValue(const QJsonValue& value)
{
    if (!value.isObject())
        return fail(QStringLiteral("The auto-approve schedule could not be read: it is not an object."));
    return fromJson(value.toObject());
}

// Takes in every field that the defaulted operator== compares; a field added to the struct belongs
// here too if the hash is to tell such schedules apart.
size_t qHash(const AutoSchedule& s, size_t seed)
{
    // The weekdays are folded into one number first. The set's sorted order makes the folding
    // repeatable, so equal sets give equal hashes; an empty set contributes 0.
    size_t days = 0;
    for (const int day : s.weekdays)
        days = qHashMulti(days, day);
    return qHashMulti(seed, s.id, s.name, s.enabled, s.kind, s.start, s.end, s.fromMinute, s.toMinute, days);
}

} // namespace tmk
