/*
 * Converts a safety rule to and from JSON and hashes it. There are two writers, toJson() for a
 * QJsonObject and writeJson() straight into bytes, and they must keep the same keys. The readers
 * all end in fromSource(), which fills a copy of a blank rule. A new field has to be added to both
 * writers, to fromSource() and to qHash().
 */
#include "state/SafetyRule.h"

#include "platform/Json.h"
#include "state/RecordReader.h"

namespace tmk {

QJsonObject SafetyRule::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("clientKey"), clientKey},
        {QStringLiteral("clientName"), clientName},
        {QStringLiteral("tool"), tool},
        {QStringLiteral("upTo"), rawValue(upTo)},
        {QStringLiteral("action"), rawValue(action)},
        {QStringLiteral("note"), note},
        {QStringLiteral("updatedAt"), json::formatDate(updatedAt)},
        {QStringLiteral("deleted"), deleted},
    };
    // The connection and the two hours are left out when unset, and an absent key reads back as
    // unset; the other keys are written even when empty.
    if (connectionID)
        object.insert(QStringLiteral("connectionID"), json::uuidText(*connectionID));
    if (fromHour)
        object.insert(QStringLiteral("fromHour"), *fromHour);
    if (toHour)
        object.insert(QStringLiteral("toHour"), *toHour);
    return object;
}

void SafetyRule::writeJson(QByteArray& out) const
{
    // The keys in byte order, as the shared encoder sorts them.
    json::ObjectWriter w(out, json::Slash::Escaped);
    w.text("action", rawValue(action));
    w.text("clientKey", clientKey);
    w.text("clientName", clientName);
    if (connectionID)
        w.text("connectionID", json::uuidText(*connectionID));
    w.boolean("deleted", deleted);
    if (fromHour)
        w.integer("fromHour", *fromHour);
    w.text("id", json::uuidText(id));
    w.text("note", note);
    // Capitals come before small letters in byte order, so "toHour" precedes "tool" and "upTo"
    // precedes "updatedAt". A new key must be put in its sorted place by hand.
    if (toHour)
        w.integer("toHour", *toHour);
    w.text("tool", tool);
    w.integer("upTo", rawValue(upTo));
    w.text("updatedAt", json::formatDate(updatedAt));
    w.finish();
}

Result<SafetyRule> SafetyRule::fromJson(const QJsonObject& object)
{
    return fromSource(RecordSource(object));
}

Result<SafetyRule> SafetyRule::fromSource(const RecordSource& source)
{
    // A source built from a value that is no object holds an empty one, which would otherwise read
    // as a rule made of defaults.
    if (!source.isObject())
        return fail(QStringLiteral("The rule could not be read: it is not an object."));
    // Copied from a blank one: the default constructor draws a random id and reads the clock,
    // which cost more than the rest of the read; only a record without them gets fresh ones.
    static const SafetyRule blank;
    SafetyRule rule = blank;
    RecordReader r(source, QStringLiteral("rule"));
    // Each copy starts with the blank rule's id, so without a fresh one, rules stored without an
    // id would all share it. After a bad id this also runs, but finish() then drops the rule.
    if (!r.uuid("id", rule.id))
        rule.id = QUuid::createUuid();
    r.text("clientKey", rule.clientKey);
    r.text("clientName", rule.clientName);
    r.optionalUuid("connectionID", rule.connectionID);
    r.text("tool", rule.tool);
    r.risk("upTo", rule.upTo);
    r.word("action", rule.action, ruleActionFromRawValue);
    r.optionalInteger("fromHour", rule.fromHour);
    r.optionalInteger("toHour", rule.toHour);
    r.text("note", rule.note);
    // Without this, an undated rule would carry the time at which the blank one was made.
    if (!r.date("updatedAt", rule.updatedAt))
        rule.updatedAt = QDateTime::currentDateTimeUtc();
    r.boolean("deleted", rule.deleted);
    return r.finish(std::move(rule));
}

Result<SafetyRule> SafetyRule::fromJsonValue(const QJsonValue& value)
{
    return fromSource(RecordSource(value));
}

size_t qHash(const SafetyRule& rule, size_t seed)
{
    // An empty optional counts as 0 and a set one as its hash plus one, so a value whose hash is 0
    // still differs from none.
    const auto optional = [](const auto& value) { return value ? ::qHash(*value) + 1 : 0; };
    seed = qHashMulti(seed, rule.id, rule.clientKey, rule.clientName, optional(rule.connectionID), rule.tool);
    // The first half's result seeds the second, so the hash covers all twelve fields that toJson()
    // writes.
    return qHashMulti(seed, rule.upTo, rule.action, optional(rule.fromHour), optional(rule.toHour), rule.note,
                      rule.updatedAt, rule.deleted);
}

} // namespace tmk
