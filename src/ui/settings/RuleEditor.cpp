/*
 * Lets the user edit one safety rule as a copy held in m_model. The constructor fills the controls
 * from that copy and connects each to write its value back as soon as the user changes it. The
 * copy is handed to the Store in saveAndClose, so closing the dialog another way drops the edits.
 * redraw updates the parts that depend on the copy: the hour boxes, the tool warning and the Save
 * button.
 */
#include "ui/settings/RuleEditor.h"

#include "state/Store.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tmk {

namespace {

// The "Applies up to" list is filled in this order, and the picked index is used directly as an
// index into this array.
constexpr std::array<Risk, 3> kRisks{Risk::Read, Risk::Write, Risk::Destructive};

QSpinBox* hourStepper(const QString& prefix, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, 23);
    box->setPrefix(prefix);
    box->setSuffix(QStringLiteral(":00"));
    // Set here, before the constructor connects valueChanged, so the starting hour is not passed
    // to the model as if the user had chosen it. With the prefix "From " and the value 22 the box
    // reads "From 22:00".
    box->setValue(value);
    return box;
}

} // namespace

RuleEditor::RuleEditor(Store& store, SafetyRule rule, QWidget* parent)
    : QDialog(parent), m_store(&store), m_model(std::move(rule), store)
{
    setObjectName(QStringLiteral("ruleEditor"));
    setWindowTitle(QStringLiteral("Rule"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 470);
    // Read from the model, because the rule parameter has been moved from by now. This refers to
    // the live copy, the same one the handlers below write to.
    const SafetyRule& r = m_model.rule();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 14, 14);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);

    auto* action = new QComboBox(this);
    action->setObjectName(QStringLiteral("ruleAction"));
    for (RuleAction a : allRuleActions)
        action->addItem(title(a));
    // Uses the action's number as the position in the list, so the enum's values must follow the
    // order of allRuleActions. The handler below goes the other way, from position to action.
    action->setCurrentIndex(int(r.action));
    form->addRow(QStringLiteral("Then"), action);
    connect(action, &QComboBox::activated, this, [this](int index) { m_model.rule().action = allRuleActions[size_t(index)]; });

    // An app or connection the lists no longer hold shows no entry and stays as it is.
    auto* app = new QComboBox(this);
    app->setObjectName(QStringLiteral("ruleApp"));
    for (const RuleEditorModel::AppChoice& choice : m_model.appChoices())
        app->addItem(choice.name);
    // A combo box shows its placeholder only while no entry is selected. The rule's saved app name
    // is used then, or the key if no name was saved.
    app->setPlaceholderText(r.clientName.isEmpty() ? r.clientKey : r.clientName);
    app->setCurrentIndex(m_model.appIndex());
    form->addRow(QStringLiteral("AI app"), app);
    connect(app, &QComboBox::activated, this, [this](int index) { m_model.chooseApp(index); });

    auto* connection = new QComboBox(this);
    connection->setObjectName(QStringLiteral("ruleConnection"));
    for (const RuleEditorModel::ConnectionChoice& choice : m_model.connectionChoices())
        connection->addItem(choice.name);
    connection->setPlaceholderText(QStringLiteral("A connection not on this computer"));
    connection->setCurrentIndex(m_model.connectionIndex());
    form->addRow(QStringLiteral("Connection"), connection);
    connect(connection, &QComboBox::activated, this, [this](int index) { m_model.chooseConnection(index); });

    auto* tool = new QLineEdit(r.tool, this);
    tool->setObjectName(QStringLiteral("ruleTool"));
    tool->setPlaceholderText(RuleEditorModel::toolPlaceholder());
    form->addRow(QStringLiteral("Tool (empty = any)"), tool);
    m_toolProblem = SettingsForm::caption(RuleEditorModel::oneToolText(), this);
    m_toolProblem->setObjectName(QStringLiteral("ruleToolProblem"));
    form->addRow(QString(), m_toolProblem);
    // textEdited reports the user's typing, not text set by code. The redraw on each keystroke
    // keeps the warning below the field and the Save button in step with the text.
    connect(tool, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.rule().tool = text;
        redraw();
    });

    auto* upTo = new QComboBox(this);
    upTo->setObjectName(QStringLiteral("ruleUpTo"));
    for (Risk risk : kRisks)
        upTo->addItem(title(risk));
    // Relies on the raw values of Read, Write and Destructive being 0, 1 and 2, their positions in
    // kRisks. A change to either order would select the wrong entry.
    upTo->setCurrentIndex(rawValue(r.upTo));
    form->addRow(QStringLiteral("Applies up to"), upTo);
    connect(upTo, &QComboBox::activated, this, [this](int index) { m_model.rule().upTo = kRisks[size_t(index)]; });

    m_timed = new QCheckBox(QStringLiteral("Only during certain hours"), this);
    m_timed->setObjectName(QStringLiteral("ruleTimed"));
    m_timed->setChecked(m_model.timed());
    form->addRow(m_timed);
    connect(m_timed, &QCheckBox::clicked, this, [this](bool on) {
        m_model.setTimed(on);
        redraw();
    });
    // Built even for a rule without hours; redraw hides the pair until the box above is ticked.
    // Sharing one widget lets both spin boxes come and go together.
    m_hours = new QWidget(this);
    auto* hours = new QHBoxLayout(m_hours);
    hours->setContentsMargins(0, 0, 0, 0);
    m_from = hourStepper(QStringLiteral("From "), m_model.fromHourShown(), m_hours);
    m_from->setObjectName(QStringLiteral("ruleFrom"));
    m_to = hourStepper(QStringLiteral("To "), m_model.toHourShown(), m_hours);
    m_to->setObjectName(QStringLiteral("ruleTo"));
    hours->addWidget(m_from);
    hours->addWidget(m_to);
    hours->addStretch(1);
    form->addRow(QString(), m_hours);
    // Only a value the user set reaches the copy: valueChanged also fires for typing, which is theirs.
    connect(m_from, &QSpinBox::valueChanged, this, [this](int hour) { m_model.setFromHour(hour); });
    connect(m_to, &QSpinBox::valueChanged, this, [this](int hour) { m_model.setToHour(hour); });

    auto* note = new QLineEdit(r.note, this);
    note->setObjectName(QStringLiteral("ruleNote"));
    form->addRow(QStringLiteral("Message for AI apps when blocked"), note);
    connect(note, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.rule().note = text; });
    column->addStretch(1);

    // The returned button is kept because redraw enables and disables it.
    m_save = SettingsForm::sheetFooter(this, column, QStringLiteral("rule"));
    connect(m_save, &QPushButton::clicked, this, &RuleEditor::saveAndClose);
    // Must come last: it uses m_hours, m_toolProblem and m_save, which are set in the course of
    // this constructor.
    redraw();
}

void RuleEditor::redraw()
{
    m_hours->setVisible(m_model.timed());
    m_toolProblem->setVisible(!m_model.toolNamesOneTool());
    m_save->setEnabled(m_model.canSave());
}

void RuleEditor::saveAndClose()
{
    // Asked again at the moment of saving, because the lists and hour boxes change the copy
    // without a redraw, so the button's state may be older than the rule.
    if (!m_model.canSave())
        return;
    // If the Store was destroyed while the dialog was open, there is nothing to save to and the
    // dialog just closes.
    if (m_store)
        m_model.save(*m_store);
    accept();
}

} // namespace tmk
