/*
 * Builds the auto-approve page once and then keeps it in step with the Store. A click goes to
 * m_model, which writes to the Store; the Store's change signals lead back to redraw, which sets
 * the fixed controls and rebuilds the schedule and app rows. The controls that write are connected
 * to clicked or activated, which Qt sends for user actions and not for setChecked or
 * setCurrentIndex, so a redraw does not write back. Schedules are added and edited in a
 * ScheduleEditor, with one open at a time.
 */
#include "ui/settings/AutoApproveSettings.h"

#include "safety/AutoApproveWindows.h"
#include "state/Store.h"
#include "ui/settings/ScheduleEditor.h"
#include "ui/settings/SettingsForm.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tmk {

namespace {

// The combo box is filled in this order, so the index of a picked entry is also the index into
// this array: picking entry 1 sets Risk::Write.
constexpr std::array<Risk, 3> kUpTo{Risk::Read, Risk::Write, Risk::Destructive};

} // namespace

AutoApproveSettings::AutoApproveSettings(Store& store, QWidget* parent) : AutoApproveSettings(store, Options{}, parent) {}

AutoApproveSettings::AutoApproveSettings(Store& store, Options options, QWidget* parent)
    : QWidget(parent), m_store(&store), m_options(std::move(options)), m_model(store)
{
    setObjectName(QStringLiteral("autoApproveSettings"));
    SettingsForm* form = SettingsForm::fill(this);
    QWidget* page = form->widget();

    // Status.
    QVBoxLayout* status = form->addSection(QString(), AutoApproveSettingsModel::footerText());
    // A copy, so that the page's own calendar can replace the banner's while m_options stays as
    // given. The banner and the schedule summaries then use the same calendar.
    AutoApproveBanner::Options banner = m_options.banner;
    banner.calendar = m_options.calendar;
    status->addWidget(new AutoApproveBanner(store, true, std::move(banner), page));

    // Schedules.
    QVBoxLayout* schedules = form->addSection(QStringLiteral("Schedules"));
    m_noSchedules = SettingsForm::caption(AutoApproveSettingsModel::noSchedulesText(), page);
    m_noSchedules->setObjectName(QStringLiteral("noSchedules"));
    m_noSchedules->setFont(Theme::font(Theme::TextStyle::Body));
    schedules->addWidget(m_noSchedules);
    // The rows get a widget and layout of their own, so that rebuildSchedules can clear them
    // without touching the empty text above or the Add button below.
    m_scheduleRows = new QWidget(page);
    m_scheduleLayout = new QVBoxLayout(m_scheduleRows);
    m_scheduleLayout->setContentsMargins(0, 0, 0, 0);
    m_scheduleLayout->setSpacing(10);
    schedules->addWidget(m_scheduleRows);
    auto* add = new QPushButton(symbols::icon(QStringLiteral("plus"), Theme::accent()), QStringLiteral("Add Schedule"), page);
    add->setObjectName(QStringLiteral("addSchedule"));
    add->setFlat(true);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch(1);
    schedules->addLayout(addRow);
    // The new schedule is made at the click, not when the page is built, so its start is the
    // store's time at that moment. It is not in the Store yet when the editor opens.
    connect(add, &QPushButton::clicked, this, [this] { openEditor(m_model.newSchedule()); });

    // What it approves.
    QVBoxLayout* what = form->addSection(QStringLiteral("What it approves"));
    m_upTo = new QComboBox(page);
    m_upTo->setObjectName(QStringLiteral("approveUpTo"));
    // The risk's number is stored with the entry, and redraw finds the entry by that number
    // instead of relying on its position.
    for (Risk risk : kUpTo)
        m_upTo->addItem(AutoApproveSettingsModel::upToTitle(risk), int(risk));
    what->addLayout(SettingsForm::labelledRow(QStringLiteral("Approve up to"), m_upTo, page));
    connect(m_upTo, &QComboBox::activated, this, [this](int index) { m_model.setUpTo(kUpTo[size_t(index)]); });
    for (Tier tier : allTiers) {
        auto* check = new QCheckBox(title(tier), page);
        check->setObjectName(QStringLiteral("tier-") + rawValue(tier));
        what->addWidget(check);
        // Kept by tier so that redraw can set each box. The handler below captures the tier by
        // value, because the loop variable is gone by the time of a click.
        m_tiers[tier] = check;
        connect(check, &QCheckBox::clicked, this, [this, tier](bool on) { m_model.setTier(tier, on); });
    }
    // Icon and text share one widget, so redraw shows or hides the whole warning with a single
    // call.
    m_warning = new QWidget(page);
    m_warning->setObjectName(QStringLiteral("productionWarning"));
    auto* warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    auto* warningIcon = new QLabel(m_warning);
    warningIcon->setPixmap(symbols::icon(QStringLiteral("exclamationmark.triangle.fill"), Theme::amber()).pixmap(14, 14));
    warningIcon->setAlignment(Qt::AlignTop);
    auto* warningText = new QLabel(AutoApproveSettingsModel::productionWarningText(), m_warning);
    warningText->setObjectName(QStringLiteral("productionWarningText"));
    warningText->setTextFormat(Qt::PlainText);
    warningText->setWordWrap(true);
    warningText->setFont(Theme::font(Theme::TextStyle::Caption));
    QPalette amber = warningText->palette();
    amber.setColor(QPalette::WindowText, Theme::amber());
    warningText->setPalette(amber);
    warningRow->addWidget(warningIcon);
    warningRow->addWidget(warningText, 1);
    what->addWidget(m_warning);
    m_includeLocal = new QCheckBox(AutoApproveSettingsModel::includeLocalText(), page);
    m_includeLocal->setObjectName(QStringLiteral("includeLocal"));
    what->addWidget(m_includeLocal);
    connect(m_includeLocal, &QCheckBox::clicked, this, [this](bool on) { m_model.setIncludeLocal(on); });

    // Which apps.
    QVBoxLayout* apps = form->addSection(QStringLiteral("Which apps"), AutoApproveSettingsModel::whichAppsFooterText());
    m_everyApp = new QCheckBox(AutoApproveSettingsModel::everyAppText(), page);
    m_everyApp->setObjectName(QStringLiteral("everyApp"));
    apps->addWidget(m_everyApp);
    // Qt has already flipped the box when clicked arrives. If the model then writes nothing, no
    // change signal can be counted on to set it right, hence the direct redraw.
    connect(m_everyApp, &QCheckBox::clicked, this, [this](bool on) {
        m_model.setEveryApp(on);
        redraw(); // with no known app nothing was written, and the switch goes back on
    });
    m_appRows = new QWidget(page);
    m_appLayout = new QVBoxLayout(m_appRows);
    // The left margin of 20 sets the app boxes in under the "Every AI app" switch they belong to.
    m_appLayout->setContentsMargins(20, 0, 0, 0);
    m_appLayout->setSpacing(8);
    apps->addWidget(m_appRows);
    m_silent = new QCheckBox(AutoApproveSettingsModel::silentText(), page);
    m_silent->setObjectName(QStringLiteral("silent"));
    apps->addWidget(m_silent);
    connect(m_silent, &QCheckBox::clicked, this, [this](bool on) { m_model.setSilent(on); });
    form->finish();

    // Connected last, because redraw uses controls created throughout this constructor, and their
    // pointers hold no value until then. The direct call below gives the page its first state;
    // later ones follow the Store's signals.
    connect(&store, &Store::safetyDefaultsChanged, this, &AutoApproveSettings::redraw);
    connect(&store, &Store::allClientsChanged, this, &AutoApproveSettings::redraw);
    redraw();
}

void AutoApproveSettings::openEditor(const AutoSchedule& schedule)
{
    // While an editor is open, a further request is ignored, so the edit in progress is neither
    // replaced nor doubled.
    if (!m_store || m_editor)
        return;
    m_editor = new ScheduleEditor(*m_store, schedule, m_options.calendar, this);
    // The dialog deletes itself after closing, so each opening starts with a fresh editor built
    // from the schedule passed in.
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // Whichever way it closes, the page forgets it.
    connect(m_editor, &QDialog::finished, this, [this] { m_editor = nullptr; });
    // open() returns at once and leaves the event loop running. The page can therefore still get
    // clicks and store changes while the editor is up, which is why m_editor is kept and checked
    // above.
    m_editor->open();
}

void AutoApproveSettings::redraw()
{
    // One snapshot for the fixed controls; the two rebuild methods called at the end read the
    // value again for themselves.
    const AutoApprove value = m_model.value();
    {
        // Silences the combo box only to the end of this block. findData gives -1 for a risk with
        // no entry, which leaves the box without a selection.
        const QSignalBlocker blocker(m_upTo);
        m_upTo->setCurrentIndex(m_upTo->findData(int(value.upTo)));
    }
    for (const auto& [tier, check] : m_tiers)
        check->setChecked(value.tiers.count(tier) > 0);
    m_warning->setVisible(m_model.showsProductionWarning());
    m_includeLocal->setChecked(value.includeLocal);
    // This box has no stored flag of its own: an empty app list is what "every app" means.
    m_everyApp->setChecked(value.apps.isEmpty());
    m_silent->setChecked(value.silent);
    rebuildSchedules();
    rebuildApps();
}

void AutoApproveSettings::rebuildSchedules()
{
    // Rows are discarded and built anew instead of being matched up, so an added, removed or
    // renamed schedule needs no special case. A row holds no state that is not in the Store.
    SettingsForm::clearRows(m_scheduleLayout);
    const AutoApprove value = m_model.value();
    // Opposite conditions, so either the empty text or the rows are shown, but not both.
    m_noSchedules->setVisible(value.schedules.isEmpty());
    m_scheduleRows->setVisible(!value.schedules.isEmpty());
    for (const AutoSchedule& schedule : value.schedules) {
        auto* row = new QWidget(m_scheduleRows);
        row->setObjectName(QStringLiteral("schedule-") + schedule.id.toString(QUuid::WithoutBraces));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* enabled = new QCheckBox(row);
        enabled->setObjectName(QStringLiteral("scheduleEnabled"));
        // The box has no text of its own, so a screen reader needs the schedule's name from here.
        enabled->setAccessibleName(QStringLiteral("On: ") + schedule.name);
        enabled->setChecked(schedule.enabled);
        // Copied, because schedule refers into a list that ends with this method. The model looks
        // the id up again at the click, so a row for a schedule deleted meanwhile changes nothing.
        const QUuid id = schedule.id;
        connect(enabled, &QCheckBox::clicked, this, [this, id](bool on) { m_model.setScheduleEnabled(id, on); });
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = makeLabel(schedule.name, Theme::TextStyle::Callout, Tone::Primary, row);
        name->setFont(Theme::font(Theme::TextStyle::Callout, QFont::Medium));
        name->setObjectName(QStringLiteral("scheduleName"));
        QLabel* summary = makeLabel(autoScheduleSummary(schedule, m_options.calendar), Theme::TextStyle::Caption, Tone::Secondary, row);
        summary->setObjectName(QStringLiteral("scheduleSummary"));
        texts->addWidget(name);
        texts->addWidget(summary);
        QAbstractButton* edit = SettingsForm::iconButton(QStringLiteral("pencil"), QStringLiteral("Edit ") + schedule.name, row);
        edit->setObjectName(QStringLiteral("editSchedule"));
        QAbstractButton* remove = SettingsForm::iconButton(QStringLiteral("trash"), QStringLiteral("Delete ") + schedule.name, row);
        remove->setObjectName(QStringLiteral("deleteSchedule"));
        // The editor needs the whole schedule, not just its id. The copy is as fresh as the row: a
        // change of the safety defaults in the Store rebuilds both.
        const AutoSchedule copy = schedule;
        connect(edit, &QAbstractButton::clicked, this, [this, copy] { openEditor(copy); });
        connect(remove, &QAbstractButton::clicked, this, [this, id] { m_model.deleteSchedule(id); });
        line->addWidget(enabled);
        // The texts take the spare width, which keeps the edit and delete buttons at the right
        // edge.
        line->addLayout(texts, 1);
        line->addWidget(edit);
        line->addWidget(remove);
        m_scheduleLayout->addWidget(row);
    }
}

void AutoApproveSettings::rebuildApps()
{
    SettingsForm::clearRows(m_appLayout);
    // Empty while every app is covered, and also when no app is known; either way the list is
    // hidden.
    const QList<ClientSettings> apps = m_model.listedApps();
    m_appRows->setVisible(!apps.isEmpty());
    // A chosen key whose app is not listed gets no box. It stays stored, since a click changes
    // only the key of its own box.
    const QStringList chosen = m_model.value().apps;
    for (const ClientSettings& app : apps) {
        auto* check = new QCheckBox(QString(app.name).replace(QLatin1Char('&'), QStringLiteral("&&")), m_appRows); // verbatim: no mnemonic
        check->setObjectName(QStringLiteral("app-") + app.key);
        check->setChecked(chosen.contains(app.key));
        const QString key = app.key;
        connect(check, &QCheckBox::clicked, this, [this, key](bool on) { m_model.setApp(key, on); });
        m_appLayout->addWidget(check);
    }
}

} // namespace tmk
