/*
 * Builds the safety page and keeps it in step with the store. A user's click goes to m_model,
 * which writes to the store; the store's change signals then lead back to redraw() for the grid
 * and password options, or to rebuildRules() for the rule list. Adding or editing a rule opens a
 * RuleEditor sheet, while deleting goes straight through the model. The constructor must create
 * every control before it first calls the two drawing methods, as both use the widgets without
 * checking them.
 */
#include "ui/settings/SafetySettings.h"

#include "state/Store.h"
#include "ui/settings/RuleEditor.h"
#include "ui/settings/SettingsForm.h"
#include "ui/shell/Tag.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tmk {

namespace {

QColor riskColour(Risk risk)
{
    switch (risk) {
    case Risk::Read: return Theme::sky();
    case Risk::Write: return Theme::amber();
    case Risk::Destructive: return Theme::red();
    }
    // Reached only by a value outside the enumerators, which a switch over an enum class does not
    // rule out.
    return Theme::sky();
}

QColor actionColour(RuleAction action)
{
    switch (action) {
    case RuleAction::Allow: return Theme::green();
    case RuleAction::Ask: return Theme::amber();
    case RuleAction::Deny: return Theme::red();
    }
    return Theme::amber();
}

QString rowName(SafetySettingsModel::Row row)
{
    // The row without a tier has no raw value to show, so it gets a fixed word; the result becomes
    // part of the cell's object name.
    return row ? rawValue(*row) : QStringLiteral("local");
}

} // namespace

SafetySettings::SafetySettings(Store& store, QWidget* parent) : QWidget(parent), m_store(&store), m_model(store)
{
    setObjectName(QStringLiteral("safetySettings"));
    SettingsForm* form = SettingsForm::fill(this);
    QWidget* page = form->widget();

    QVBoxLayout* defaults = form->addSection(SafetySettingsModel::defaultsHeader());
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    for (size_t c = 0; c < SafetySettingsModel::risks.size(); ++c) {
        const Risk risk = SafetySettingsModel::risks[c];
        auto* head = new QLabel(title(risk), page);
        head->setFont(Theme::font(Theme::TextStyle::Caption, QFont::DemiBold));
        QPalette palette = head->palette();
        palette.setColor(QPalette::WindowText, riskColour(risk));
        head->setPalette(palette);
        // Column 0 belongs to the row titles, so risk c sits in column c + 1, here and for the
        // cells below.
        grid->addWidget(head, 0, int(c) + 1);
    }
    int r = 1;
    for (const SafetySettingsModel::Row& row : SafetySettingsModel::rows) {
        grid->addWidget(makeLabel(SafetySettingsModel::rowTitle(row), Theme::TextStyle::Callout, Tone::Primary, page), r, 0);
        for (size_t c = 0; c < SafetySettingsModel::risks.size(); ++c) {
            const Risk risk = SafetySettingsModel::risks[c];
            auto* cell = new QComboBox(page);
            cell->setObjectName(QStringLiteral("cell-%1-%2").arg(rowName(row), title(risk).toLower()));
            cell->setAccessibleName(SafetySettingsModel::rowTitle(row) + QStringLiteral(", ") + title(risk));
            cell->setFixedWidth(110);
            // Entries follow allRuleActions, so an entry's index leads back to its action in the
            // handler below. redraw() selects by the action's numeric value, so the enumerators'
            // values must match their positions in that array.
            for (RuleAction action : allRuleActions)
                cell->addItem(title(action));
            // activated comes only from a user's choice, not from setCurrentIndex(), so redraw()
            // does not write back. row and risk are captured by value because the loop variables
            // are gone when the handler runs.
            connect(cell, &QComboBox::activated, this,
                    [this, row, risk](int index) { m_model.setAction(row, risk, allRuleActions[size_t(index)]); });
            grid->addWidget(cell, r, int(c) + 1);
            // The append order, rows outside and risks inside, is what redraw() counts on to find
            // each cell. With three risks, the second row's first cell is at index 3.
            m_cells.append(cell);
        }
        ++r;
    }
    // The titles and three risks fill columns 0 to 3; the empty column 4 takes the spare width and
    // keeps the grid to the left.
    grid->setColumnStretch(4, 1);
    defaults->addLayout(grid);
    m_authDestructive = new QCheckBox(SafetySettingsModel::authDestructiveText(), page);
    m_authDestructive->setObjectName(QStringLiteral("authForProdDestructive"));
    m_authWrites = new QCheckBox(SafetySettingsModel::authWritesText(), page);
    m_authWrites->setObjectName(QStringLiteral("authForProdWrites"));
    defaults->addWidget(m_authDestructive);
    defaults->addWidget(m_authWrites);
    // clicked, unlike toggled, is not emitted by setChecked(), so redraw() can set both boxes
    // without writing to the store.
    connect(m_authDestructive, &QCheckBox::clicked, this, [this](bool on) { m_model.setAuthForProdDestructive(on); });
    connect(m_authWrites, &QCheckBox::clicked, this, [this](bool on) { m_model.setAuthForProdWrites(on); });
    defaults->addWidget(SettingsForm::caption(SafetySettingsModel::prodAlwaysAsksText(), page));

    QVBoxLayout* rules = form->addSection(SafetySettingsModel::rulesHeader());
    m_noRules = makeLabel(SafetySettingsModel::noRulesText(), Theme::TextStyle::Body, Tone::Secondary, page);
    m_noRules->setObjectName(QStringLiteral("noRules"));
    rules->addWidget(m_noRules);
    // The rule rows get a container of their own, so rebuildRules() can clear or hide them without
    // touching the "no rules" label or the add button.
    m_ruleRows = new QWidget(page);
    m_ruleLayout = new QVBoxLayout(m_ruleRows);
    m_ruleLayout->setContentsMargins(0, 0, 0, 0);
    m_ruleLayout->setSpacing(8);
    rules->addWidget(m_ruleRows);
    auto* add = new QPushButton(SafetySettingsModel::addRuleText(), page);
    add->setObjectName(QStringLiteral("addRule"));
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    rules->addLayout(addRow);
    connect(add, &QPushButton::clicked, this, [this] { openEditor(m_model.newRule()); });
    form->finish();

    connect(&store, &Store::safetyDefaultsChanged, this, &SafetySettings::redraw);
    connect(&store, &Store::allRulesChanged, this, &SafetySettings::rebuildRules);
    // Rule rows show connection names, so a renamed or removed connection needs new row texts even
    // when no rule changed.
    connect(&store, &Store::allConnectionsChanged, this, &SafetySettings::rebuildRules);
    redraw();
    rebuildRules();
}

void SafetySettings::openEditor(const SafetyRule& rule)
{
    // One sheet at a time: a second request is ignored while one is open, and so is any request
    // once the store is gone.
    if (!m_store || m_editor)
        return;
    m_editor = new RuleEditor(*m_store, rule, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose deletes the sheet later, from the event loop. Clearing the pointer at
    // finished lets the next sheet open without waiting for that.
    connect(m_editor, &QDialog::finished, this, [this] { m_editor = nullptr; });
    m_editor->open();
}

void SafetySettings::redraw()
{
    // Walks the cells in the order the constructor appended them; both loops must keep the same
    // nesting as there.
    int i = 0;
    for (const SafetySettingsModel::Row& row : SafetySettingsModel::rows) {
        for (Risk risk : SafetySettingsModel::risks) {
            QComboBox* cell = m_cells[i++];
            const QSignalBlocker blocker(cell);
            cell->setCurrentIndex(int(m_model.action(row, risk)));
        }
    }
    m_authDestructive->setChecked(m_model.authForProdDestructive());
    m_authWrites->setChecked(m_model.authForProdWrites());
}

void SafetySettings::rebuildRules()
{
    // The list is rebuilt from nothing on each change, so no row has to be matched to a changed,
    // added or removed rule.
    SettingsForm::clearRows(m_ruleLayout);
    const QList<SafetyRule> rules = m_model.rules();
    m_noRules->setVisible(rules.isEmpty());
    m_ruleRows->setVisible(!rules.isEmpty());
    for (const SafetyRule& rule : rules) {
        auto* row = new QWidget(m_ruleRows);
        row->setObjectName(QStringLiteral("rule-") + rule.id.toString(QUuid::WithoutBraces));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new Tag(title(rule.action), actionColour(rule.action), row));
        // The same text goes to the label and to both buttons, so each button names the rule it
        // acts on.
        const QString text = m_model.rowText(rule);
        QLabel* label = makeLabel(text, Theme::TextStyle::Callout, Tone::Primary, row);
        label->setObjectName(QStringLiteral("ruleText"));
        line->addWidget(label, 1);
        QAbstractButton* edit = SettingsForm::iconButton(QStringLiteral("pencil"), QStringLiteral("Edit rule: ") + text, row);
        edit->setObjectName(QStringLiteral("editRule"));
        QAbstractButton* remove = SettingsForm::iconButton(QStringLiteral("trash"), QStringLiteral("Delete rule: ") + text, row);
        remove->setObjectName(QStringLiteral("deleteRule"));
        // The edit handler outlives this loop and its local list, so it holds its own copy of the
        // rule. That copy is as fresh as the last rebuild.
        const SafetyRule copy = rule;
        connect(edit, &QAbstractButton::clicked, this, [this, copy] { openEditor(copy); });
        connect(remove, &QAbstractButton::clicked, this, [this, id = rule.id] { m_model.deleteRule(id); });
        line->addWidget(edit);
        line->addWidget(remove);
        m_ruleLayout->addWidget(row);
    }
}

} // namespace tmk
