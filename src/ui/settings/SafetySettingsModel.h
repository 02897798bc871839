#pragma once

#include "state/Risk.h"
#include "state/RuleAction.h"
#include "state/SafetyRule.h"
#include "state/Tier.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace tmk {

class Store;

// What the safety rules page shows and does, without widgets: the grid of default actions,
// the two password options and the rule rows. Each change is one assignment or one record
// operation on the store. Main thread.
class SafetySettingsModel {
public:
    // A grid row: a tier, or none for calls without a connection.
    using Row = std::optional<Tier>;
    static constexpr std::array<Row, 4> rows{Row(Tier::Dev), Row(Tier::Staging), Row(Tier::Prod), Row()};
    static constexpr std::array<Risk, 3> risks{Risk::Read, Risk::Write, Risk::Destructive};

    static QString defaultsHeader() { return QStringLiteral("What happens by default"); }
    static QString rulesHeader() { return QStringLiteral("Rules"); }
    static QString authDestructiveText() { return QStringLiteral("Your password for destructive production actions"); }
    static QString authWritesText() { return QStringLiteral("Your password for every production change"); }
    static QString prodAlwaysAsksText()
    {
        return QStringLiteral("Destructive actions on production always ask you, whatever the rules say.");
    }
    static QString noRulesText() { return QStringLiteral("No rules yet. \"Always allow\" on an approval adds one here."); }
    static QString addRuleText() { return QStringLiteral("Add Rule"); }
    static QString missingConnectionText() { return QStringLiteral("a connection not on this computer"); }
    static QString rowTitle(Row row);

    explicit SafetySettingsModel(Store& store);

    // A missing entry reads as ask.
    RuleAction action(Row row, Risk risk) const;
    // Stores the entry, adding it when it was missing (also for ask).
    void setAction(Row row, Risk risk, RuleAction action);
    bool authForProdDestructive() const;
    bool authForProdWrites() const;
    void setAuthForProdDestructive(bool on);
    void setAuthForProdWrites(bool on);

    QList<SafetyRule> rules() const;
    // "Any app · any tool · any connection · up to change", hours last when both are set.
    QString rowText(const SafetyRule& rule) const;
    // At once; an id no longer stored changes nothing.
    void deleteRule(const QUuid& id);
    // What "Add Rule" opens; stored only by the editor's Save.
    SafetyRule newRule() const;

private:
    QPointer<Store> m_store;
};

} // namespace tmk
