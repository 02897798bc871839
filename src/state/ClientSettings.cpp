/*
 * Converts one AI app's settings to JSON and back, and hashes them. Both JSON entry points wrap
 * their input in a RecordSource and end in fromSource, so the decoding rules stand in one place. A
 * new field needs a line in toJson, fromSource and qHash.
 */
#include "state/ClientSettings.h"

#include "platform/Json.h"
#include "state/RecordReader.h"

#include <QJsonArray>

namespace tmk {

QJsonObject ClientSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("key"), key},
        {QStringLiteral("name"), name},
        {QStringLiteral("blocked"), blocked},
        {QStringLiteral("mode"), rawValue(mode)},
        {QStringLiteral("disabledPlugs"), QJsonArray::fromStringList(disabledPlugs)},
        {QStringLiteral("lastSeen"), json::formatDate(lastSeen)},
        {QStringLiteral("updatedAt"), json::formatDate(updatedAt)},
        {QStringLiteral("deleted"), deleted},
    };
}

Result<ClientSettings> ClientSettings::fromJson(const QJsonObject& object)
{
    return fromSource(RecordSource(object));
}

Result<ClientSettings> ClientSettings::fromSource(const RecordSource& source)
{
    if (!source.isObject())
        return fail(QStringLiteral("The AI app's settings could not be read: they are not an object."));
    // Starts from the defaults, so a key that is absent keeps them; an absent date becomes the
    // time of this call.
    ClientSettings s;
    RecordReader r(source, QStringLiteral("AI app's settings"));
    r.text("key", s.key);
    r.text("name", s.name);
    r.boolean("blocked", s.blocked);
    r.word("mode", s.mode, clientModeFromRawValue);
    r.textList("disabledPlugs", s.disabledPlugs);
    r.date("lastSeen", s.lastSeen);
    r.date("updatedAt", s.updatedAt);
    r.boolean("deleted", s.deleted);
    // No read above is checked by itself: finish alone decides between the record and an error.
    return r.finish(std::move(s));
}

Result<ClientSettings> ClientSettings::fromJsonValue(const QJsonValue& value)
{
    return fromSource(RecordSource(value));
}

size_t qHash(const ClientSettings& s, size_t seed)
{
    return qHashMulti(seed, s.key, s.name, s.blocked, s.mode, s.disabledPlugs, s.lastSeen, s.updatedAt, s.deleted);
}

} // namespace tmk
