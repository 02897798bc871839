/*
 * Edits a copy of one rule and turns it into what gets stored. The constructor takes the rule and
 * snapshots the store's apps and connections as picker entries; the choose and set methods then
 * change only the copy. result() normalises that copy, and save() is the one step that writes to
 * the store.
 */
#include "ui/settings/RuleEditorModel.h"

#include "state/Store.h"

namespace tmk {

// m_timed reads m_rule, not the moved-from parameter; that works because m_rule is declared first.
RuleEditorModel::RuleEditorModel(SafetyRule rule, const Store& store) : m_rule(std::move(rule)), m_timed(m_rule.fromHour.has_value())
{
    // The "any" entry has to stay at index 0: result() skips it when it looks up an app's name.
    m_apps.append({QStringLiteral("Any app"), QString()});
    for (const ClientSettings& client : store.clients())
        m_apps.append({client.name, client.key});
    m_connections.append({QStringLiteral("Any connection"), std::nullopt});
    for (const Connection& connection : store.connections())
        m_connections.append({connection.name, connection.id});
}

int RuleEditorModel::appIndex() const
{
    for (qsizetype i = 0; i < m_apps.size(); ++i)
        if (m_apps[i].key == m_rule.clientKey)
            return int(i);
    return -1;
}

int RuleEditorModel::connectionIndex() const
{
    for (qsizetype i = 0; i < m_connections.size(); ++i)
        if (m_connections[i].id == m_rule.connectionID)
            return int(i);
    return -1;
}

void RuleEditorModel::chooseApp(int index)
{
    // An index of -1, a picker with no selection, leaves the rule's value as it was.
    if (index >= 0 && index < m_apps.size())
        m_rule.clientKey = m_apps[index].key;
}

void RuleEditorModel::chooseConnection(int index)
{
    if (index >= 0 && index < m_connections.size())
        m_rule.connectionID = m_connections[index].id;
}

void RuleEditorModel::setFromHour(int hour)
{
    m_rule.fromHour = std::clamp(hour, 0, 23);
}

void RuleEditorModel::setToHour(int hour)
{
    m_rule.toHour = std::clamp(hour, 0, 23);
}

QString RuleEditorModel::trimmedTool(const QString& text)
{
    // For two spaces, "db_query" and a tab, from stops at 2 and to at 10, giving mid(2, 8).
    // All-blank text ends with both equal and gives an empty string.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

bool RuleEditorModel::toolNamesOneTool() const
{
    const QString tool = trimmedTool(m_rule.tool);
    // An empty name passes, since none_of holds for no characters; such a rule covers any tool.
    return std::none_of(tool.begin(), tool.end(), [](QChar c) { return c == QLatin1Char(',') || c.isSpace(); });
}

SafetyRule RuleEditorModel::result() const
{
    SafetyRule saved = m_rule;
    saved.tool = trimmedTool(m_rule.tool);
    if (saved.clientKey.isEmpty()) {
        saved.clientName.clear();
    } else {
        // The app's current name; one no longer known keeps the name the rule was made with.
        const auto known = std::find_if(m_apps.begin() + 1, m_apps.end(), [&](const AppChoice& a) { return a.key == saved.clientKey; });
        if (known != m_apps.end())
            saved.clientName = known->name;
    }
    // An hour never set is stored as its default: 20 with no end becomes 20 to 8.
    if (m_timed) {
        saved.fromHour = fromHourShown();
        saved.toHour = toHourShown();
    } else {
        saved.fromHour.reset();
        saved.toHour.reset();
    }
    return saved;
}

void RuleEditorModel::save(Store& store) const
{
    store.upsertRule(result());
}

} // namespace tmk
