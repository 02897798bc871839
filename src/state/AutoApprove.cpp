/*
 * Writes the auto-approve settings as a JSON object and reads them back. Reading starts from a
 * default-constructed value and overwrites it key by key through one RecordReader, which carries
 * the failure state to finish. The two lists are decoded by hand, each into a temporary that
 * replaces the default only when every entry was good.
 */
#include "state/AutoApprove.h"

#include "platform/Json.h"
#include "state/RecordReader.h"

#include <QJsonArray>

namespace tmk {

QJsonObject AutoApprove::toJson() const
{
    QJsonArray scheduleArray;
    for (const AutoSchedule& schedule : schedules)
        scheduleArray.append(schedule.toJson());
    // A std::set iterates in sorted order, so equal settings give the same array however the tiers
    // were added.
    QJsonArray tierArray;
    for (const Tier tier : tiers)
        tierArray.append(rawValue(tier));
    QJsonObject object{
        {QStringLiteral("manualForever"), manualForever},
        {QStringLiteral("schedules"), scheduleArray},
        {QStringLiteral("upTo"), rawValue(upTo)},
        {QStringLiteral("tiers"), tierArray},
        {QStringLiteral("includeLocal"), includeLocal},
        {QStringLiteral("apps"), QJsonArray::fromStringList(apps)},
        {QStringLiteral("silent"), silent},
    };
    if (manualUntil)
        object.insert(QStringLiteral("manualUntil"), json::formatDate(*manualUntil));
    return object;
}

Result<AutoApprove> AutoApprove::fromJson(const QJsonObject& object)
{
    AutoApprove a;
    RecordReader r(object, QStringLiteral("auto-approve settings"));
    r.optionalDate("manualUntil", a.manualUntil);
    r.boolean("manualForever", a.manualForever);
    // An absent key leaves the default in place, and the list is not walked once an earlier key
    // has failed.
    if (const auto list = r.value("schedules"); list && r.ok()) {
        if (!list->isArray()) {
            r.fail("schedules", "is not a list");
        } else {
            QList<AutoSchedule> read;
            for (const QJsonValue& entry : list->toArray()) {
                auto schedule = AutoSchedule::fromJsonValue(entry);
                if (!schedule) {
                    r.fail("schedules", schedule.error());
                    // One bad schedule ends the walk; the entries read so far stay in the
                    // temporary and are dropped with it.
                    break;
                }
                read.append(std::move(schedule).value());
            }
            if (r.ok())
                a.schedules = std::move(read);
        }
    }
    r.risk("upTo", a.upTo);
    if (const auto list = r.value("tiers"); list && r.ok()) {
        if (!list->isArray()) {
            r.fail("tiers", "is not a list");
        } else {
            // A list that is present replaces the default whole: an empty one leaves no tier at
            // all, while an absent key keeps Dev and Staging. Repeated tiers merge into one.
            std::set<Tier> read;
            for (const QJsonValue& entry : list->toArray()) {
                // An entry that is not a string takes the same path as an unknown word, so both
                // end in the failure below.
                const auto tier = entry.isString() ? tierFromRawValue(entry.toString()) : std::nullopt;
                if (!tier) {
                    r.fail("tiers", "holds an unknown tier");
                    break;
                }
                read.insert(*tier);
            }
            if (r.ok())
                a.tiers = std::move(read);
        }
    }
    r.boolean("includeLocal", a.includeLocal);
    r.textList("apps", a.apps);
    r.boolean("silent", a.silent);
    return r.finish(std::move(a));
}

Result<AutoApprove> AutoApprove::fromJsonValue(const QJsonValue& value)
{
    if (!value.isObject())
        return fail(QStringLiteral("The auto-approve settings could not be read: they are not an object."));
    return fromJson(value.toObject());
}

} // namespace tmk
