/*
 * Connects the safety page to the store, holding no settings of its own: reads fetch the store's
 * present values and writes go straight to it. The store is held through a QPointer, so once it is
 * destroyed reads return fallbacks and writes do nothing.
 */
#include "ui/settings/SafetySettingsModel.h"

#include "state/SafetyDefaults.h"
#include "state/Store.h"

namespace tmk {

namespace {

// Returns a reference into defaults, so the insert in setAction() changes the object the store
// passed in.
RiskActionMap& table(SafetyDefaults& defaults, SafetySettingsModel::Row row)
{
    if (!row)
        return defaults.local;
    switch (*row) {
    case Tier::Dev: return defaults.dev;
    case Tier::Staging: return defaults.staging;
    case Tier::Prod: return defaults.prod;
    }
    return defaults.local;
}

} // namespace

QString SafetySettingsModel::rowTitle(Row row)
{
    return row ? title(*row) : SafetyDefaults::localTitle();
}

SafetySettingsModel::SafetySettingsModel(Store& store) : m_store(&store) {}

RuleAction SafetySettingsModel::action(Row row, Risk risk) const
{
    // Without a store, the answer is the same as for a missing entry: ask.
    if (!m_store)
        return RuleAction::Ask;
    const RiskActionMap& map = m_store->safetyDefaults().map(row);
    return map.value(risk, RuleAction::Ask);
}

void SafetySettingsModel::setAction(Row row, Risk risk, RuleAction action)
{
    // insert() replaces an existing entry or adds a new one. The lambda captures by reference, so
    // it is valid only while this call runs.
    if (m_store)
        m_store->updateSafetyDefaults([&](SafetyDefaults& d) { table(d, row).insert(risk, action); });
}

bool SafetySettingsModel::authForProdDestructive() const
{
    return m_store && m_store->safetyDefaults().authForProdDestructive;
}

bool SafetySettingsModel::authForProdWrites() const
{
    return m_store && m_store->safetyDefaults().authForProdWrites;
}

void SafetySettingsModel::setAuthForProdDestructive(bool on)
{
    if (m_store)
        m_store->updateSafetyDefaults([on](SafetyDefaults& d) { d.authForProdDestructive = on; });
}

void SafetySettingsModel::setAuthForProdWrites(bool on)
{
    if (m_store)
        m_store->updateSafetyDefaults([on](SafetyDefaults& d) { d.authForProdWrites = on; });
}

QList<SafetyRule> SafetySettingsModel::rules() const
{
    return m_store ? m_store->rules() : QList<SafetyRule>{};
}

QString SafetySettingsModel::rowText(const SafetyRule& rule) const
{
    QStringList parts;
    // The app name is the one saved in the rule, not looked up; the connection below is looked up
    // by its id, so it shows its present name.
    parts.append(rule.clientName.isEmpty() ? QStringLiteral("Any app") : rule.clientName);
    parts.append(rule.tool.isEmpty() ? QStringLiteral("any tool") : rule.tool);
    if (!rule.connectionID) {
        parts.append(QStringLiteral("any connection"));
    } else if (const std::optional<Connection> connection = m_store ? m_store->connection(rule.connectionID) : std::nullopt) {
        parts.append(connection->name);
    } else {
        // Such a rule matches no call at all; "any connection" would read as a blanket rule.
        parts.append(missingConnectionText());
    }
    parts.append(QStringLiteral("up to ") + title(rule.upTo).toLower());
    // Tests whether the hours are present, not their value, so midnight (0) counts. Hours 18 and 8
    // read "18:00–8:00"; a single hour is not shown.
    if (rule.fromHour && rule.toHour)
        parts.append(QString::number(*rule.fromHour) + QStringLiteral(":00\u2013") + QString::number(*rule.toHour)
                     + QStringLiteral(":00"));
    return parts.join(QStringLiteral(" \u00b7 "));
}

void SafetySettingsModel::deleteRule(const QUuid& id)
{
    if (!m_store)
        return;
    const QList<SafetyRule> stored = m_store->rules();
    // The rule may have gone since its row was drawn, so the id is checked against the list as it
    // is now.
    if (std::any_of(stored.begin(), stored.end(), [&id](const SafetyRule& r) { return r.id == id; }))
        m_store->deleteRule(id);
}

SafetyRule SafetySettingsModel::newRule() const
{
    SafetyRule rule;
    // Takes the store's clock for the timestamp; without a store the field keeps its default.
    if (m_store)
        rule.updatedAt = m_store->now();
    return rule;
}

} // namespace tmk
