/*
 * Turns sessions into JSON and back, singly or as a whole list. Writing collects one object per
 * session in an array and hands that to the shared encoder. Reading takes the same steps backwards
 * and returns the first failure to the caller.
 */
#include "activity/ActivitySession.h"

#include "activity/ActivityJson.h"
#include "platform/Json.h"
#include "state/SharedJSON.h"

#include <QJsonArray>

namespace tmk {

QJsonObject ActivitySession::toJson() const
{
    QJsonObject o;
    o.insert(u"id", json::uuidText(id));
    o.insert(u"clientKey", clientKey);
    o.insert(u"clientName", clientName);
    o.insert(u"transport", transport);
    o.insert(u"startedAt", json::formatDate(startedAt));
    o.insert(u"lastActivity", json::formatDate(lastActivity));
    o.insert(u"eventCount", eventCount);
    return o;
}

Result<ActivitySession> ActivitySession::fromJson(const QJsonObject& o)
{
    activityjson::Reader r(o);
    ActivitySession s;
    r.uuid(u"id", s.id);
    r.string(u"clientKey", s.clientKey);
    r.string(u"clientName", s.clientName);
    r.string(u"transport", s.transport);
    r.date(u"startedAt", s.startedAt);
    r.date(u"lastActivity", s.lastActivity);
    r.integer(u"eventCount", s.eventCount);
    // The reads above are checked together here, so struct defaults such as a random id or an
    // eventCount of 1 cannot pass for stored values.
    if (!r.ok())
        return r.failure();
    return s;
}

std::optional<QByteArray> ActivitySession::encodeList(const QList<ActivitySession>& sessions)
{
    QJsonArray list;
    for (const ActivitySession& session : sessions)
        list.append(session.toJson());
    return sharedJSON::encode(list);
}

Result<QList<ActivitySession>> ActivitySession::decodeList(QByteArrayView bytes)
{
    auto parsed = sharedJSON::decode(bytes);
    if (!parsed)
        return parsed.error();
    if (!parsed->isArray())
        return fail(QStringLiteral("The sessions are not a list."));
    QList<ActivitySession> sessions;
    // One bad entry fails the whole list: if the second of three sessions is broken, the first is
    // not returned either. An empty array gives an empty list.
    for (const QJsonValue& item : parsed->toArray()) {
        if (!item.isObject())
            return fail(QStringLiteral("A session is not an object."));
        auto session = fromJson(item.toObject());
        if (!session)
            return session.error();
        sessions.append(std::move(*session));
    }
    return sessions;
}

} // namespace tmk
