/*
 * Builds the approvals settings page once, in five sections, and then keeps it in step with the
 * preferences, the store and the device lists. What the user does goes straight to the
 * preferences, the device service or the model, and the handlers do not touch the other controls.
 * The change signals of those objects run the redraw and rebuild methods, which read the values
 * afresh, so a change made elsewhere shows in the same way. Fixed controls are updated in place,
 * while the device and app rows are thrown away and made again.
 */
#include "ui/settings/ApprovalSettings.h"

#include "platform/SystemSound.h"
#include "safety/ApprovalPrefs.h"
#include "state/Store.h"
#include "ui/settings/SettingsForm.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

// The object name gives findChild and style sheets a handle that does not depend on the visible
// text.
QCheckBox* prefSwitch(const QString& text, const QString& name, QWidget* parent)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(name);
    return check;
}

} // namespace

ApprovalSettings::ApprovalSettings(Store& store, ApprovalPrefs& prefs, ApprovalDevices& devices, QWidget* parent)
    : ApprovalSettings(store, prefs, devices, Options{}, parent)
{
}

// Members are initialised in the order the class declares them, not in the order written here.
// m_options must therefore be declared before m_model, which reads the calendar from it.
ApprovalSettings::ApprovalSettings(Store& store, ApprovalPrefs& prefs, ApprovalDevices& devices, Options options, QWidget* parent)
    : QWidget(parent), m_store(&store), m_prefs(&prefs), m_devices(&devices), m_options(std::move(options)),
      m_model(store, m_options.calendar)
{
    setObjectName(QStringLiteral("approvalSettings"));
    SettingsForm* form = SettingsForm::fill(this);
    QWidget* page = form->widget();

    // Where to ask.
    QVBoxLayout* where = form->addSection(QStringLiteral("Where to ask"), ApprovalSettingsModel::whereFooter());
    m_showPanel = prefSwitch(QStringLiteral("Show the approval panel on screen"), QStringLiteral("showPanel"), page);
    m_notify = prefSwitch(QStringLiteral("Send a notification"), QStringLiteral("notify"), page);
    m_sendToPhone = prefSwitch(QStringLiteral("Ask on my iPhone and iPad too"), QStringLiteral("sendToPhone"), page);
    m_remind = prefSwitch(QStringLiteral("Remind me every 30 seconds while something waits"), QStringLiteral("remind"), page);
    for (QCheckBox* check : {m_showPanel, m_notify, m_sendToPhone, m_remind})
        where->addWidget(check);
    // clicked comes from the user only; setChecked() in redrawPrefs() does not emit it. With
    // toggled instead, each redraw would write the values back to the preferences. The handlers do
    // nothing once m_prefs is null.
    connect(m_showPanel, &QCheckBox::clicked, this, [this](bool on) { if (m_prefs) m_prefs->setShowPanel(on); });
    connect(m_notify, &QCheckBox::clicked, this, [this](bool on) { if (m_prefs) m_prefs->setNotify(on); });
    connect(m_sendToPhone, &QCheckBox::clicked, this, [this](bool on) { if (m_prefs) m_prefs->setSendToPhone(on); });
    connect(m_remind, &QCheckBox::clicked, this, [this](bool on) { if (m_prefs) m_prefs->setRemind(on); });

    // Devices that can approve.
    QVBoxLayout* devicesSection = form->addSection(QStringLiteral("Devices that can approve"), ApprovalSettingsModel::devicesFooter());
    m_noDevices = makeLabel(ApprovalSettingsModel::noDevicesText(), Theme::TextStyle::Body, Tone::Secondary, page);
    m_noDevices->setObjectName(QStringLiteral("noDevices"));
    m_noDevices->setWordWrap(true);
    devicesSection->addWidget(m_noDevices);
    // The rows get a container of their own, so a rebuild can clear its layout without touching
    // the label above, and one call hides them all.
    m_deviceRows = new QWidget(page);
    m_deviceLayout = new QVBoxLayout(m_deviceRows);
    m_deviceLayout->setContentsMargins(0, 0, 0, 0);
    m_deviceLayout->setSpacing(10);
    devicesSection->addWidget(m_deviceRows);

    // Sound.
    QVBoxLayout* sound = form->addSection(QStringLiteral("Sound"));
    auto* soundRow = new QHBoxLayout;
    QLabel* soundLabel = makeLabel(QStringLiteral("Approval sound"), Theme::TextStyle::Body, Tone::Primary, page);
    m_sound = new QComboBox(page);
    m_sound->setObjectName(QStringLiteral("sound"));
    m_sound->addItems(ApprovalSettingsModel::sounds());
    soundLabel->setBuddy(m_sound);
    // The cast is not checked at run time, so iconButton() has to keep returning a QToolButton.
    m_play = static_cast<QToolButton*>(SettingsForm::iconButton(QStringLiteral("play.circle"), QStringLiteral("Play"), page));
    m_play->setObjectName(QStringLiteral("play"));
    soundRow->addWidget(soundLabel);
    soundRow->addStretch(1);
    soundRow->addWidget(m_sound);
    soundRow->addWidget(m_play);
    sound->addLayout(soundRow);
    m_timeSensitive = prefSwitch(ApprovalSettingsModel::timeSensitiveText(), QStringLiteral("timeSensitive"), page);
    sound->addWidget(m_timeSensitive);
    // activated is emitted for a choice by the user, not for setCurrentIndex(). The sound is
    // stored by its text rather than its index, so the order of the list may change without
    // altering what is stored.
    connect(m_sound, &QComboBox::activated, this, [this](int index) {
        if (m_prefs && index >= 0)
            m_prefs->setSound(m_sound->itemText(index));
    });
    // Plays the stored sound, not the combo box entry, so a stored name that is missing from the
    // list is still the one played. A function in the options takes the place of the system sound.
    connect(m_play, &QToolButton::clicked, this, [this] {
        const QString name = m_prefs ? m_prefs->sound() : QString();
        if (name.isEmpty() || name == ApprovalPrefs::noSound)
            return;
        if (m_options.play)
            m_options.play(name);
        else
            SystemSound::play(name);
    });
    connect(m_timeSensitive, &QCheckBox::clicked, this, [this](bool on) { if (m_prefs) m_prefs->setTimeSensitive(on); });

    // When nobody answers.
    QVBoxLayout* timeout = form->addSection(QStringLiteral("When nobody answers"));
    m_wait = new QComboBox(page);
    m_wait->setObjectName(QStringLiteral("wait"));
    // Each entry carries its seconds as item data, but the handler below passes the index, so the
    // entries must stay in the order of waits().
    for (const auto& [label, seconds] : ApprovalSettingsModel::waits())
        m_wait->addItem(QString::fromLatin1(label), seconds);
    timeout->addLayout(SettingsForm::labelledRow(QStringLiteral("Wait for an answer"), m_wait, page));
    connect(m_wait, &QComboBox::activated, this, [this](int index) { m_model.chooseWait(index); });
    m_outcome = new QComboBox(page);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    // The position in the box is the position in allTimeoutOutcomes, by which the handler below
    // finds the outcome again. Its clamp keeps the array index within 0 and 1, so a further
    // outcome needs a higher bound there, or choosing it would store the second one.
    for (TimeoutOutcome outcome : allTimeoutOutcomes)
        m_outcome->addItem(title(outcome));
    timeout->addLayout(SettingsForm::labelledRow(QStringLiteral("When time runs out"), m_outcome, page));
    connect(m_outcome, &QComboBox::activated, this,
            [this](int index) { m_model.chooseOutcome(allTimeoutOutcomes[size_t(std::clamp(index, 0, 1))]); });
    // Coloured by the outcome, so not a toned label.
    m_outcomeCaption = new QLabel(page);
    // Shown literally: the label would otherwise guess whether the text is rich text.
    m_outcomeCaption->setTextFormat(Qt::PlainText);
    m_outcomeCaption->setWordWrap(true);
    m_outcomeCaption->setFont(Theme::font(Theme::TextStyle::Caption));
    m_outcomeCaption->setObjectName(QStringLiteral("outcomeCaption"));
    timeout->addWidget(m_outcomeCaption);

    // Trust per AI app.
    QVBoxLayout* apps = form->addSection(QStringLiteral("Trust per AI app"), ApprovalSettingsModel::appsFooter());
    m_noApps = makeLabel(ApprovalSettingsModel::noAppsText(), Theme::TextStyle::Body, Tone::Secondary, page);
    m_noApps->setObjectName(QStringLiteral("noApps"));
    apps->addWidget(m_noApps);
    m_appRows = new QWidget(page);
    m_appLayout = new QVBoxLayout(m_appRows);
    m_appLayout->setContentsMargins(0, 0, 0, 0);
    m_appLayout->setSpacing(10);
    apps->addWidget(m_appRows);
    form->finish();

    // The same methods serve the signals and the first filling below, so the page has one way of
    // showing each value. Two store signals lead to redrawTimeout(), because it draws both the
    // wait and the outcome. With this page as receiver, the connections end when it is destroyed.
    connect(&prefs, &ApprovalPrefs::changed, this, &ApprovalSettings::redrawPrefs);
    connect(&devices, &ApprovalDevices::changed, this, &ApprovalSettings::rebuildDevices);
    connect(&store, &Store::approvalTimeoutChanged, this, &ApprovalSettings::redrawTimeout);
    connect(&store, &Store::safetyDefaultsChanged, this, &ApprovalSettings::redrawTimeout);
    connect(&store, &Store::allClientsChanged, this, &ApprovalSettings::rebuildApps);
    redrawPrefs();
    redrawTimeout();
    rebuildDevices();
    rebuildApps();
}

// Reads all switches again whichever preference changed, since the signal is connected without
// telling them apart.
void ApprovalSettings::redrawPrefs()
{
    if (!m_prefs)
        return;
    m_showPanel->setChecked(m_prefs->showPanel());
    m_notify->setChecked(m_prefs->notify());
    m_sendToPhone->setChecked(m_prefs->sendToPhone());
    m_remind->setChecked(m_prefs->remind());
    m_timeSensitive->setChecked(m_prefs->timeSensitive());
    {
        // A name no entry stands for shows as itself, unselected, and stays stored.
        const QSignalBlocker blocker(m_sound);
        m_sound->setPlaceholderText(m_prefs->sound());
        // findText() gives -1 for a name that is not in the list, and an index of -1 is what makes
        // the combo box show its placeholder.
        m_sound->setCurrentIndex(m_sound->findText(m_prefs->sound()));
    }
    m_play->setEnabled(!m_prefs->silent());
}

void ApprovalSettings::redrawTimeout()
{
    {
        const QSignalBlocker blocker(m_wait);
        // A stored wait of 45 gives the placeholder "45 seconds", which shows only while
        // waitIndex() is -1, that is, while no entry is selected.
        if (m_store)
            m_wait->setPlaceholderText(QString::number(m_store->approvalTimeout()) + QStringLiteral(" seconds"));
        m_wait->setCurrentIndex(m_model.waitIndex());
    }
    {
        const QSignalBlocker blocker(m_outcome);
        // Uses the numeric value of the outcome as the index, so the enumerators must count from 0
        // in the order of allTimeoutOutcomes, from which the box was filled.
        m_outcome->setCurrentIndex(int(m_model.outcome()));
    }
    m_outcomeCaption->setText(m_model.outcomeCaption());
    // Changes one colour in a copy of the palette, so the label keeps its other colours. The
    // colour is set on every redraw, or amber would remain after a change to an outcome that does
    // not warn.
    QPalette palette = m_outcomeCaption->palette();
    palette.setColor(QPalette::WindowText, m_model.outcomeWarns() ? Theme::amber() : Theme::current().secondary);
    m_outcomeCaption->setPalette(palette);
}

// A click on a row's button can lead back here before its handler has returned, if the service
// emits changed() at once. The rows being cleared may then include the button that is still
// emitting, so clearRows() must not destroy widgets on the spot.
void ApprovalSettings::rebuildDevices()
{
    SettingsForm::clearRows(m_deviceLayout);
    // Without a device service both lists are empty, and the page shows the text for no devices.
    const QList<TrustedDevice> announced = m_devices ? m_devices->announced() : QList<TrustedDevice>{};
    const QList<TrustedDevice> trusted = m_devices ? m_devices->trusted() : QList<TrustedDevice>{};
    // The two conditions are exact opposites, so either the text or the rows can be seen, never
    // both.
    m_noDevices->setVisible(announced.isEmpty() && trusted.isEmpty());
    m_deviceRows->setVisible(!announced.isEmpty() || !trusted.isEmpty());
    // Builds one row for either list; the flag decides the icon, its colour, the detail line and
    // what the button does. A device with the id "a1" gets a row named "trusted-a1" or
    // "announced-a1".
    const auto addRow = [this](const TrustedDevice& device, bool isTrusted) {
        auto* row = new QWidget(m_deviceRows);
        row->setObjectName((isTrusted ? QStringLiteral("trusted-") : QStringLiteral("announced-")) + device.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(symbols::icon(isTrusted ? QStringLiteral("iphone") : QStringLiteral("iphone.badge.exclamationmark"),
                                      isTrusted ? Theme::current().secondary : Theme::amber())
                            .pixmap(20, 20));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = makeLabel(device.name, Theme::TextStyle::Callout, Tone::Primary, row);
        name->setFont(Theme::font(Theme::TextStyle::Callout, QFont::Medium));
        name->setObjectName(QStringLiteral("deviceName"));
        QLabel* detail = SettingsForm::caption(isTrusted ? m_model.trustedLine(device) : m_model.announcedLine(device), row);
        detail->setObjectName(QStringLiteral("deviceLine"));
        // Lets the user mark the line with the mouse and copy it.
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(name);
        texts->addWidget(detail);
        auto* button = new QPushButton(isTrusted ? QStringLiteral("Remove") : QStringLiteral("Trust"), row);
        button->setObjectName(isTrusted ? QStringLiteral("removeDevice") : QStringLiteral("trustDevice"));
        // Many rows have a button with the same word, so a screen reader is given the device as
        // well, as in "Remove Work phone".
        button->setAccessibleName(button->text() + QLatin1Char(' ') + device.name);
        if (isTrusted)
            button->setFlat(true);
        else
            button->setDefault(false);
        // The device is captured by value, because the lists it comes from are locals that are
        // gone when the button is clicked. Removing needs only the id, while trusting hands over
        // the whole device. The row itself is not changed here: it waits for changed().
        connect(button, &QPushButton::clicked, this, [this, device, isTrusted] {
            if (!m_devices)
                return;
            if (isTrusted)
                m_devices->remove(device.id);
            else
                m_devices->trust(device);
        });
        line->addWidget(icon, 0, Qt::AlignTop);
        line->addLayout(texts, 1);
        line->addWidget(button, 0, Qt::AlignVCenter);
        m_deviceLayout->addWidget(row);
    };
    // Announced devices come first, so those still waiting for a decision stand above the trusted
    // ones. Within each list the order of the service is kept.
    for (const TrustedDevice& device : announced)
        addRow(device, false);
    for (const TrustedDevice& device : trusted)
        addRow(device, true);
}

void ApprovalSettings::rebuildApps()
{
    SettingsForm::clearRows(m_appLayout);
    // A fresh copy from the model for this rebuild; an empty list swaps the rows for the text that
    // there are no apps.
    const QList<ClientSettings> apps = m_model.apps();
    m_noApps->setVisible(apps.isEmpty());
    m_appRows->setVisible(!apps.isEmpty());
    for (const ClientSettings& app : apps) {
        auto* row = new QWidget(m_appRows);
        row->setObjectName(QStringLiteral("client-") + app.key);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = makeLabel(app.name, Theme::TextStyle::Callout, Tone::Primary, row);
        name->setFont(Theme::font(Theme::TextStyle::Callout, QFont::Medium));
        QLabel* caption = SettingsForm::caption(ApprovalSettingsModel::modeCaption(app.mode), row);
        caption->setObjectName(QStringLiteral("modeCaption"));
        texts->addWidget(name);
        texts->addWidget(caption);
        auto* mode = new QComboBox(row);
        mode->setObjectName(QStringLiteral("mode"));
        mode->setAccessibleName(QStringLiteral("Trust for ") + app.name);
        // The same width in each row lines the boxes up, whatever the length of the app names.
        mode->setFixedWidth(220);
        for (ClientMode m : allClientModes)
            mode->addItem(title(m));
        // As with the outcome, the numeric value of the mode is the index, so the enumerators must
        // follow the order of allClientModes. This is set before the connection below, and
        // activated would not be emitted for it anyway.
        mode->setCurrentIndex(int(app.mode));
        // The handler keeps its own copy of the key, since the list ends with this function. It
        // names the app by key instead of by row, so a choice reaches the right app however the
        // rows are ordered. The clamp there allows the indices 0 to 3 and has to grow with the
        // list of modes.
        const QString key = app.key;
        connect(mode, &QComboBox::activated, this,
                [this, key](int index) { m_model.chooseMode(key, allClientModes[size_t(std::clamp(index, 0, 3))]); });
        line->addLayout(texts, 1);
        line->addWidget(mode);
        m_appLayout->addWidget(row);
    }
}

} // namespace tmk
