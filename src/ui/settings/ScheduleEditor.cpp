/*
 * Runs the dialog for one automatic schedule. Each control writes the user's input into the
 * working copy in m_model, and nearly all of them then call redraw(), which derives visibility,
 * day colours, the summary and the Save button from that copy. The constructor fills the controls
 * before connecting them, so the initial values do not come back as edits. The store is touched
 * only in saveAndClose(), so closing the dialog any other way drops the copy.
 */
#include "ui/settings/ScheduleEditor.h"

#include "state/Store.h"
#include "ui/settings/SettingsForm.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

// Hours and minutes in the locale's short time format, seconds left out.
QString timeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm:ss" becomes "HH:mm"; a format without ":ss" comes back unchanged.
    format.remove(QStringLiteral(":ss"));
    return format;
}

} // namespace

ScheduleEditor::ScheduleEditor(Store& store, AutoSchedule schedule, Calendar calendar, QWidget* parent)
    : QDialog(parent), m_store(&store), m_model(std::move(schedule), std::move(calendar))
{
    setObjectName(QStringLiteral("scheduleEditor"));
    setWindowTitle(ScheduleEditorModel::titleText());
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 420);
    // A reference to the working copy, not a second copy; it supplies the starting value of each
    // control below.
    const AutoSchedule& s = m_model.schedule();
    const QLocale& locale = m_model.calendar().locale;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->addWidget(makeLabel(ScheduleEditorModel::titleText(), Theme::TextStyle::Headline, Tone::Primary, this));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addLayout(form);

    m_name = new QLineEdit(s.name, this);
    m_name->setObjectName(QStringLiteral("scheduleName"));
    m_name->setPlaceholderText(ScheduleEditorModel::namePlaceholder());
    form->addRow(QStringLiteral("Name"), m_name);
    // textEdited reports typing only, not setText(). The name is stored as typed, and redraw()
    // follows because the summary and the Save button are worked out again from the copy.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.schedule().name = text;
        redraw();
    });

    auto* kinds = new QWidget(this);
    auto* kindRow = new QHBoxLayout(kinds);
    kindRow->setContentsMargins(0, 0, 0, 0);
    kindRow->setSpacing(0);
    m_kinds = new QButtonGroup(this);
    m_kinds->setExclusive(true);
    for (AutoSchedule::Kind kind : AutoSchedule::allKinds) {
        auto* button = new QToolButton(kinds);
        button->setText(title(kind));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setObjectName(QStringLiteral("kind-") + AutoSchedule::rawValue(kind));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 3px 10px; border: 1px solid %1; }"
                                             "QToolButton:checked { background: %2; color: white; border-color: %2; }")
                                  .arg(Theme::current().tertiary.name(QColor::HexArgb), Theme::accent().name()));
        // The button's id is the kind's numeric value; the idClicked handler casts it back and
        // redraw() finds the button by it.
        m_kinds->addButton(button, int(kind));
        kindRow->addWidget(button);
    }
    kindRow->addStretch(1);
    form->addRow(QStringLiteral("Repeats"), kinds);
    connect(m_kinds, &QButtonGroup::idClicked, this, [this](int id) {
        // Only the kind changes. Times, weekdays and dates entered for another kind stay in the
        // copy and show again when the user switches back.
        m_model.schedule().kind = static_cast<AutoSchedule::Kind>(id);
        redraw();
    });

    // Daily and weekly.
    m_times = new QWidget(this);
    auto* times = new QFormLayout(m_times);
    times->setContentsMargins(0, 0, 0, 0);
    // The time goes in through the constructor, before timeChanged is connected, so opening the
    // dialog does not count as an edit.
    m_from = new QTimeEdit(ScheduleEditorModel::timeOf(s.fromMinute), m_times);
    m_from->setObjectName(QStringLiteral("scheduleFrom"));
    m_from->setDisplayFormat(timeFormat(locale));
    m_to = new QTimeEdit(ScheduleEditorModel::timeOf(s.toMinute), m_times);
    m_to->setObjectName(QStringLiteral("scheduleTo"));
    m_to->setDisplayFormat(timeFormat(locale));
    times->addRow(QStringLiteral("From"), m_from);
    times->addRow(QStringLiteral("To"), m_to);
    m_pastMidnight = SettingsForm::caption(ScheduleEditorModel::pastMidnightText(), m_times);
    m_pastMidnight->setObjectName(QStringLiteral("pastMidnight"));
    times->addRow(m_pastMidnight);
    // The day row and the past-midnight caption are children of m_times, so they disappear with it
    // for a one-off schedule, whatever their own visibility.
    m_days = new QWidget(m_times);
    auto* dayRow = new QHBoxLayout(m_days);
    dayRow->setContentsMargins(0, 0, 0, 0);
    dayRow->setSpacing(6);
    const QStringList labels = ScheduleEditorModel::dayLabels(locale);
    for (int day = 1; day <= 7; ++day) {
        auto* button = new QToolButton(m_days);
        button->setObjectName(QStringLiteral("day-%1").arg(day));
        button->setText(labels[day - 1]);
        // Days here run from 1 for Sunday to 7 for Saturday, while QLocale counts Monday as 1 and
        // Sunday as 7. So day 1 asks for 7, day 2 for 1 (Monday) and day 7 for 6 (Saturday).
        button->setAccessibleName(locale.dayName(day == 1 ? 7 : day - 1, QLocale::LongFormat));
        button->setFixedSize(32, 32);
        button->setFocusPolicy(Qt::StrongFocus);
        // The button is not checkable and keeps no state: the click toggles the day in the copy,
        // and redraw() colours the button from there.
        connect(button, &QToolButton::clicked, this, [this, day] {
            m_model.toggleDay(day);
            redraw();
        });
        // Appended in day order, so day d is at index d - 1, as redraw() expects.
        m_dayButtons.append(button);
        dayRow->addWidget(button);
    }
    dayRow->addStretch(1);
    times->addRow(m_days);
    form->addRow(m_times);
    connect(m_from, &QTimeEdit::timeChanged, this, [this](QTime time) {
        m_model.schedule().fromMinute = ScheduleEditorModel::minuteOf(time);
        redraw();
    });
    connect(m_to, &QTimeEdit::timeChanged, this, [this](QTime time) {
        m_model.schedule().toMinute = ScheduleEditorModel::minuteOf(time);
        redraw();
    });

    // Once. Qt 6.4's date-time edit knows only the local zone.
    m_once = new QWidget(this);
    auto* once = new QFormLayout(m_once);
    once->setContentsMargins(0, 0, 0, 0);
    // The pickers work in local time and the copy gets UTC back: 09:00 picked in a zone two hours
    // ahead of UTC is stored as 07:00 UTC. Both conversions have to stay paired.
    m_starts = new QDateTimeEdit(s.start.toLocalTime(), m_once);
    m_starts->setObjectName(QStringLiteral("scheduleStarts"));
    m_starts->setDisplayFormat(locale.dateTimeFormat(QLocale::ShortFormat));
    m_ends = new QDateTimeEdit(s.end.toLocalTime(), m_once);
    m_ends->setObjectName(QStringLiteral("scheduleEnds"));
    m_ends->setDisplayFormat(locale.dateTimeFormat(QLocale::ShortFormat));
    once->addRow(QStringLiteral("Starts"), m_starts);
    once->addRow(QStringLiteral("Ends"), m_ends);
    form->addRow(m_once);
    connect(m_starts, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        m_model.schedule().start = value.toUTC();
        redraw();
    });
    connect(m_ends, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        m_model.schedule().end = value.toUTC();
        redraw();
    });

    m_enabled = new QCheckBox(QStringLiteral("On"), this);
    m_enabled->setObjectName(QStringLiteral("scheduleOn"));
    // redraw() does not set this box, so its starting state has to be set here.
    m_enabled->setChecked(s.enabled);
    form->addRow(m_enabled);
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) { m_model.schedule().enabled = on; });

    m_summary = SettingsForm::caption(QString(), this);
    m_summary->setObjectName(QStringLiteral("scheduleSummary"));
    form->addRow(m_summary);
    column->addStretch(1);

    // The Save button exists only from here on, and redraw() enables or disables it, so the first
    // redraw() has to come after this.
    m_save = SettingsForm::sheetFooter(this, column, QStringLiteral("schedule"));
    connect(m_save, &QPushButton::clicked, this, &ScheduleEditor::saveAndClose);
    redraw();
}

// Brings the controls in line with the copy after an edit. It may run at each keystroke, so it
// leaves the name and the From, To and Starts fields alone, as they already show what the user
// entered.
void ScheduleEditor::redraw()
{
    const AutoSchedule& s = m_model.schedule();
    const bool once = s.kind == AutoSchedule::Kind::Once;
    // Needed for the first drawing, when no button is checked yet. setChecked() does not emit
    // idClicked, so this does not call back into redraw(), and the exclusive group unchecks the
    // other buttons.
    if (QAbstractButton* kind = m_kinds->button(int(s.kind)); kind && !kind->isChecked())
        kind->setChecked(true);
    m_times->setVisible(!once);
    m_once->setVisible(once);
    m_days->setVisible(s.kind == AutoSchedule::Kind::Weekly);
    m_pastMidnight->setVisible(m_model.runsPastMidnight());
    const QColor accent = Theme::accent();
    const Theme& theme = Theme::current();
    QColor idle = theme.primary;
    // A faint tint of the text colour. The alpha survives in the style sheet only through
    // name(QColor::HexArgb); plain name() would leave it out and paint a solid colour.
    idle.setAlphaF(0.06f);
    for (int day = 1; day <= 7; ++day) {
        const bool chosen = s.weekdays.count(day) > 0;
        QToolButton* button = m_dayButtons[day - 1];
        // Exposes the chosen state as a property on the button, since the button itself is never
        // checked; the look comes from the style sheet below.
        button->setProperty("chosen", chosen);
        // The radius of 16 is half the fixed 32 by 32 size, which makes the button round; the two
        // have to change together.
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 16px; background: %1; color: %2; }"
                                             "QToolButton:focus { border: 2px solid %3; }")
                                  .arg(chosen ? accent.name() : idle.name(QColor::HexArgb),
                                       chosen ? QStringLiteral("white") : theme.primary.name(),
                                       theme.secondary.name(QColor::HexArgb)));
    }
    {
        // The Ends picker offers moments from Starts on; its own clamping never reaches the copy.
        const QSignalBlocker blocker(m_ends);
        // The minimum goes first. If Starts moves from 15:00 back to 10:00 and the end is 14:00,
        // setting the end under the old minimum would push it to 15:00.
        m_ends->setMinimumDateTime(s.start.toLocalTime());
        m_ends->setDateTime(s.end.toLocalTime());
    }
    // Both lines read the copy, so they come out right only if each handler stores its value
    // before it calls redraw().
    m_summary->setText(m_model.summary());
    m_save->setEnabled(m_model.canSave());
}

void ScheduleEditor::saveAndClose()
{
    // Checked again here, so the slot stores nothing unsaveable even if it is reached while the
    // button's state is out of date.
    if (!m_model.canSave())
        return;
    // If the store was destroyed while the sheet was open, there is nowhere to write; the dialog
    // still closes, and the edits are dropped.
    if (m_store)
        m_model.save(*m_store);
    accept();
}

} // namespace tmk
