/*
 * Turns the record of a tool call into a JSON object and back, and that object into the bytes of a
 * line and back. Writing goes from toJson to the shared encoder; reading goes through the shared
 * decoder to fromJson, which lets a Reader keep the first fault and checks for it once at the end.
 * Both directions must agree on keys and types, so a new field needs an entry in each.
 */
#include "activity/ActivityEvent.h"

#include "platform/Graphemes.h"
#include "activity/ActivityJson.h"
#include "platform/Json.h"
#include "state/SharedJSON.h"

#include <QJsonArray>

namespace tmk {

namespace {

// In the order of the Status enum, since a text is looked up by its integer value: Failed is 3 and
// gives "failed". The texts end up in the day files, so changing one makes older lines fail to
// decode.
constexpr const char* kStatusTexts[] = {"waiting", "running", "done", "failed", "denied", "undone"};

} // namespace

QString ActivityEvent::statusText(Status status)
{
    return QString::fromLatin1(kStatusTexts[static_cast<int>(status)]);
}

std::optional<ActivityEvent::Status> ActivityEvent::statusFromText(const QString& text)
{
    // The bound is the number of texts above and has to grow with them, or a new status could be
    // written but not read back.
    for (int i = 0; i < 6; ++i) {
        if (text == QLatin1String(kStatusTexts[i]))
            return static_cast<Status>(i);
    }
    return std::nullopt;
}

QJsonObject ActivityEvent::toJson() const
{
    QJsonObject o;
    o.insert(u"id", json::uuidText(id));
    o.insert(u"sessionID", json::uuidText(sessionID));
    o.insert(u"clientKey", clientKey);
    o.insert(u"clientName", clientName);
    o.insert(u"tool", tool);
    o.insert(u"plug", plug);
    // An empty optional leaves its key out instead of writing null; fromJson accepts both.
    if (connectionID)
        o.insert(u"connectionID", json::uuidText(*connectionID));
    o.insert(u"connectionName", connectionName);
    if (tier)
        o.insert(u"tier", activityjson::tierValue(*tier));
    o.insert(u"risk", activityjson::riskValue(risk));
    o.insert(u"title", title);
    o.insert(u"input", input);
    o.insert(u"status", statusText(status));
    o.insert(u"startedAt", json::formatDate(startedAt));
    if (endedAt)
        o.insert(u"endedAt", json::formatDate(*endedAt));
    o.insert(u"output", output);
    o.insert(u"outputTruncated", outputTruncated);
    o.insert(u"detail", detail);
    o.insert(u"approvedBy", approvedBy);
    if (asked)
        o.insert(u"asked", *asked);
    if (undoID)
        o.insert(u"undoID", json::uuidText(*undoID));
    QJsonArray list;
    for (const Frame& frame : frames) {
        QJsonObject f;
        f.insert(u"t", frame.t);
        f.insert(u"text", frame.text);
        list.append(f);
    }
    // Written even when empty, because fromJson fails a record without a frames array.
    o.insert(u"frames", list);
    return o;
}

Result<ActivityEvent> ActivityEvent::fromJson(const QJsonObject& o)
{
    using namespace activityjson;
    Reader r(o);
    ActivityEvent e;
    r.uuid(u"id", e.id);
    r.uuid(u"sessionID", e.sessionID);
    r.string(u"clientKey", e.clientKey);
    r.string(u"clientName", e.clientName);
    r.string(u"tool", e.tool);
    r.string(u"plug", e.plug);
    r.optionalUuid(u"connectionID", e.connectionID);
    r.string(u"connectionName", e.connectionName);
    r.optionalTier(u"tier", e.tier);
    r.risk(u"risk", e.risk);
    r.string(u"title", e.title);
    r.string(u"input", e.input);
    QString status;
    if (r.string(u"status", status)) {
        // An unknown text fails the record, so a line cannot silently keep the default Running.
        if (auto s = statusFromText(status))
            e.status = *s;
        else
            r.fail(u"status");
    }
    r.date(u"startedAt", e.startedAt);
    r.optionalDate(u"endedAt", e.endedAt);
    r.string(u"output", e.output);
    r.boolean(u"outputTruncated", e.outputTruncated);
    r.string(u"detail", e.detail);
    r.string(u"approvedBy", e.approvedBy);
    r.optionalBoolean(u"asked", e.asked);
    r.optionalUuid(u"undoID", e.undoID);
    const QJsonValue frames = o.value(u"frames");
    if (!frames.isArray()) {
        r.fail(u"frames");
    } else {
        for (const QJsonValue& item : frames.toArray()) {
            const QJsonObject f = item.toObject();
            const QJsonValue t = f.value(u"t");
            const QJsonValue text = f.value(u"text");
            // One bad frame fails the whole record; an empty list is accepted.
            if (!item.isObject() || !t.isDouble() || !text.isString()) {
                r.fail(u"frames");
                break;
            }
            e.frames.append(Frame{t.toDouble(), text.toString()});
        }
    }
    // The reads above go on after a fault, so e may be half filled until this check has passed.
    if (!r.ok())
        return r.failure();
    return e;
}

std::optional<QByteArray> ActivityEvent::encode() const
{
    return sharedJSON::encode(toJson());
}

Result<ActivityEvent> ActivityEvent::decode(QByteArrayView bytes)
{
    auto value = sharedJSON::decode(bytes);
    if (!value)
        return value.error();
    if (!value->isObject())
        return fail(QStringLiteral("An activity event is not an object."));
    return fromJson(value->toObject());
}

bool isEventInProgress(const ActivityEvent& event)
{
    return event.status == ActivityEvent::Status::Waiting || event.status == ActivityEvent::Status::Running;
}

qint64 approximateTokens(const QList<ActivityEvent>& events)
{
    qint64 total = 0;
    for (const ActivityEvent& event : events)
        total += graphemes::count(event.output);
    // Divided once, after summing: outputs of 3 and 6 characters give 9 / 4 = 2, where dividing
    // each would give 0 + 1.
    return total / 4;
}

} // namespace tmk
