/*
 * Looks up what a call's risk gets in its environment, and converts these defaults to and from
 * JSON. action() goes through map(), which picks the environment's map. Each map is stored as a
 * flat list by riskMapToJson() and read back by riskMapFromJson(). fromJson() starts from the
 * built-in values and gathers problems in one RecordReader, so a single bad key refuses the whole
 * record.
 */
#include "state/SafetyDefaults.h"

#include "state/RecordReader.h"

namespace tmk {

// Returns a reference to a member, valid only as long as this object.
const RiskActionMap& SafetyDefaults::map(std::optional<Tier> tier) const
{
    if (!tier)
        return local;
    switch (*tier) {
    case Tier::Dev:
        return dev;
    case Tier::Staging:
        return staging;
    case Tier::Prod:
        return prod;
    }
    // Reached only by a tier value outside the three named ones.
    return local;
}

// An entry missing from the map means Ask, so a map that lists only Read still asks for Write and
// Destructive.
RuleAction SafetyDefaults::action(std::optional<Tier> tier, Risk risk) const
{
    return map(tier).value(risk, RuleAction::Ask);
}

QString SafetyDefaults::localTitle()
{
    return QStringLiteral("No connection (web, computer)");
}

// QMap iterates in key order, so equal maps give equal lists. The built-in dev map becomes [0,
// "allow", 1, "allow", 2, "ask"].
QJsonArray SafetyDefaults::riskMapToJson(const RiskActionMap& map)
{
    QJsonArray array;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        array.append(rawValue(it.key()));
        array.append(rawValue(it.value()));
    }
    return array;
}

Result<RiskActionMap> SafetyDefaults::riskMapFromJson(const QJsonArray& array)
{
    // An even count also guarantees that the read at i + 1 below stays inside the list. An empty
    // list passes and gives an empty map.
    if (array.size() % 2 != 0)
        return fail(QStringLiteral("The risk map has an odd number of entries."));
    RiskActionMap map;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        // The number must be whole before it is looked up: 1 gives Write, while 1.5, 3 and "1" are
        // refused.
        const auto number = RecordReader::wholeNumber(array.at(i));
        const auto risk = number ? riskFromRawValue(*number) : std::nullopt;
        if (!risk)
            return fail(QStringLiteral("The risk map holds an unknown risk."));
        const QJsonValue word = array.at(i + 1);
        const auto action = word.isString() ? ruleActionFromRawValue(word.toString()) : std::nullopt;
        if (!action)
            return fail(QStringLiteral("The risk map holds an unknown action."));
        map.insert(*risk, *action); // a later pair for the same risk wins
    }
    return map;
}

// Values equal to the built-in ones are written too, so a saved record does not depend on what the
// built-in ones are later.
QJsonObject SafetyDefaults::toJson() const
{
    return QJsonObject{
        {QStringLiteral("dev"), riskMapToJson(dev)},
        {QStringLiteral("staging"), riskMapToJson(staging)},
        {QStringLiteral("prod"), riskMapToJson(prod)},
        {QStringLiteral("authForProdDestructive"), authForProdDestructive},
        {QStringLiteral("authForProdWrites"), authForProdWrites},
        {QStringLiteral("local"), riskMapToJson(local)},
        {QStringLiteral("timeoutOutcome"), rawValue(timeoutOutcome)},
        {QStringLiteral("autoApprove"), autoApprove.toJson()},
    };
}

Result<SafetyDefaults> SafetyDefaults::fromJson(const QJsonObject& object)
{
    SafetyDefaults d;
    RecordReader r(object, QStringLiteral("safety defaults"));
    // A list that is present replaces the built-in map whole instead of merging with it: "dev"
    // stored as [0, "allow"] loses the built-in Write entry, and Write then asks. Once the reader
    // has failed, further lists are not decoded.
    const auto readMap = [&r](const char* key, RiskActionMap& out) {
        const auto v = r.value(key);
        if (!v || !r.ok())
            return;
        if (!v->isArray())
            return r.fail(key, "is not a list");
        auto map = riskMapFromJson(v->toArray());
        if (!map)
            return r.fail(key, map.error());
        out = std::move(map).value();
    };
    readMap("dev", d.dev);
    readMap("staging", d.staging);
    readMap("prod", d.prod);
    r.boolean("authForProdDestructive", d.authForProdDestructive);
    r.boolean("authForProdWrites", d.authForProdWrites);
    readMap("local", d.local);
    r.word("timeoutOutcome", d.timeoutOutcome, timeoutOutcomeFromRawValue);
    // The nested record has its own decoder; its error is passed to the reader so that finish()
    // reports it like any other bad key.
    if (const auto v = r.value("autoApprove"); v && r.ok()) {
        auto autoApprove = AutoApprove::fromJsonValue(*v);
        if (autoApprove)
            d.autoApprove = std::move(autoApprove).value();
        else
            r.fail("autoApprove", autoApprove.error());
    }
    return r.finish(std::move(d));
}

Result<SafetyDefaults> SafetyDefaults::fromJsonValue(const QJsonValue& value)
{
    // toObject() on another type gives an empty object, which fromJson() would accept as the
    // built-in defaults.
    if (!value.isObject())
        return fail(QStringLiteral("The safety defaults could not be read: they are not an object."));
    return fromJson(value.toObject());
}

} // namespace tmk
