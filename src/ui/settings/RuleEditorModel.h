#pragma once

#include "state/SafetyRule.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

class Store;

// The rule editor's working copy, its pickers and Save, without widgets. A picker entry the
// rule's value matches none of shows no selection, and Save keeps that value unless the user
// picked an entry. Main thread.
class RuleEditorModel {
public:
    struct AppChoice {
        QString name;
        QString key; // empty: any app
    };
    struct ConnectionChoice {
        QString name;
        std::optional<QUuid> id; // none: any connection
    };

    static constexpr int defaultFromHour = 18;
    static constexpr int defaultToHour = 8;
    static QString toolPlaceholder() { return QStringLiteral("db_query, ssh_exec, \u2026"); }
    static QString oneToolText() { return QStringLiteral("Name one tool, like db_query; add a rule for each tool."); }
    static QString hourText(const QString& prefix, int hour) { return prefix + QString::number(hour) + QStringLiteral(":00"); }

    // The pickers' entries are the store's apps and connections as they are now.
    RuleEditorModel(SafetyRule rule, const Store& store);

    const SafetyRule& rule() const { return m_rule; }
    SafetyRule& rule() { return m_rule; }

    const QList<AppChoice>& appChoices() const { return m_apps; }
    const QList<ConnectionChoice>& connectionChoices() const { return m_connections; }
    // -1 when the rule's value is no entry's.
    int appIndex() const;
    int connectionIndex() const;
    void chooseApp(int index);
    void chooseConnection(int index);

    bool timed() const { return m_timed; }
    void setTimed(bool on) { m_timed = on; }
    int fromHourShown() const { return m_rule.fromHour.value_or(defaultFromHour); }
    int toHourShown() const { return m_rule.toHour.value_or(defaultToHour); }
    void setFromHour(int hour);
    void setToHour(int hour);

    // Spaces and tabs trimmed from both ends (tool names have none).
    static QString trimmedTool(const QString& text);
    // Rules match the tool by equality: a list or a blank inside names no tool.
    bool toolNamesOneTool() const;
    bool canSave() const { return toolNamesOneTool(); }

    // What Save stores: the app's current name (else the rule's own), the hours only while timed.
    SafetyRule result() const;
    void save(Store& store) const;

private:
    SafetyRule m_rule;
    QList<AppChoice> m_apps;
    QList<ConnectionChoice> m_connections;
    bool m_timed = false;
};

} // namespace tmk
