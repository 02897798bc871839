/*
 * Builds the settings widgets once, then keeps them in step with the updater. A user's action goes
 * to the updater, whose `changed()` signal brings control back to `refresh()`, which reads the
 * shown values again, so the updater's state wins over what a widget displays. Because `refresh()`
 * runs inside the widgets' own handlers, it must not set off new ones, which is why it blocks the
 * check boxes' signals.
 */
#include "ui/shell/UpdatesSection.h"

#include "ui/shell/TandemarkMenu.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"
#include "ui/shell/Updater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk {

// Keeps a reference, so the updater must outlive the widget.
UpdatesSection::UpdatesSection(Updater& updater, QWidget* parent) : QWidget(parent), m_updater(updater)
{
    setObjectName(QStringLiteral("updatesSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Theme::screenPadding, Theme::screenPadding, Theme::screenPadding, Theme::screenPadding);
    column->setSpacing(12);
    QLabel* heading = makeLabel(QStringLiteral("Updates"), Theme::TextStyle::Headline, Tone::Primary, this);
    heading->setFont(Theme::font(Theme::TextStyle::Headline, QFont::DemiBold));
    column->addWidget(heading);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    m_version = makeLabel(QString(), Theme::TextStyle::Body, Tone::Secondary, this);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(makeLabel(QStringLiteral("Version"), Theme::TextStyle::Body, Tone::Primary, this), m_version);
    m_lastChecked = makeLabel(QString(), Theme::TextStyle::Body, Tone::Secondary, this);
    m_lastChecked->setObjectName(QStringLiteral("lastChecked"));
    form->addRow(makeLabel(QStringLiteral("Last checked"), Theme::TextStyle::Body, Tone::Primary, this), m_lastChecked);
    column->addLayout(form);

    m_automatic = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
    m_automatic->setObjectName(QStringLiteral("automaticChecks"));
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        // Passes on only a real difference, so setting the box to the updater's own value doesn't
        // write it back and emit `changed()` again.
        if (on != m_updater.automaticChecks())
            m_updater.setAutomaticChecks(on);
    });
    column->addWidget(m_automatic);
    // Decided once: a controller that starts to allow downloads later gets no box until the
    // section is built again. The null must be set before `refresh()`, which tests it.
    m_download = nullptr;
    if (m_updater.offersAutomaticDownloads()) {
        m_download = new QCheckBox(QStringLiteral("Download and install updates automatically"), this);
        m_download->setObjectName(QStringLiteral("automaticDownloads"));
        connect(m_download, &QCheckBox::toggled, this, [this](bool on) {
            if (on != m_updater.automaticDownloads())
                m_updater.setAutomaticDownloads(on);
        });
        column->addWidget(m_download);
    }

    auto* channelRow = new QHBoxLayout;
    channelRow->setSpacing(10);
    channelRow->addWidget(makeLabel(QStringLiteral("Update channel"), Theme::TextStyle::Body, Tone::Primary, this));
    m_channel = new QComboBox(this);
    m_channel->setObjectName(QStringLiteral("updateChannel"));
    m_channel->setAccessibleName(QStringLiteral("Update channel"));
    m_channel->addItem(QStringLiteral("Stable"), int(Updater::Channel::Stable));
    m_channel->addItem(QStringLiteral("Beta"), int(Updater::Channel::Beta));
    // `activated` comes only from the user's choice, not from `setCurrentIndex()`, so `refresh()`
    // can set the index without a blocker. `currentIndexChanged` here would call `setChannel()`
    // from within `refresh()`.
    connect(m_channel, &QComboBox::activated, this, [this](int index) {
        m_updater.setChannel(Updater::Channel(m_channel->itemData(index).toInt()));
    });
    channelRow->addWidget(m_channel);
    channelRow->addStretch();
    column->addLayout(channelRow);
    QLabel* note = makeLabel(noteText, Theme::TextStyle::Caption, Tone::Secondary, this);
    note->setObjectName(QStringLiteral("channelNote"));
    note->setWordWrap(true);
    column->addWidget(note);

    m_check = new QPushButton(TandemarkMenu::checkForUpdatesText, this);
    m_check->setObjectName(QStringLiteral("checkForUpdates"));
    connect(m_check, &QPushButton::clicked, this, [this] { m_updater.checkNow(); });
    column->addWidget(m_check, 0, Qt::AlignLeft);
    column->addStretch();

    connect(&m_updater, &Updater::changed, this, &UpdatesSection::refresh);
    // Runs last because it writes to the widgets created above.
    refresh();
}

void UpdatesSection::setCalendar(const QTimeZone& zone, const QLocale& locale)
{
    m_zone = zone;
    m_locale = locale;
    // Zone and locale don't come from the updater, so no `changed()` would renew the date text.
    refresh();
}

void UpdatesSection::refresh()
{
    m_version->setText(m_updater.versionText());
    m_lastChecked->setText(m_updater.lastCheckedText(m_zone, m_locale));
    const bool controller = m_updater.hasController();
    const bool canCheck = m_updater.canCheck();
    {
        const QSignalBlocker blocker(m_automatic);
        m_automatic->setChecked(m_updater.automaticChecks());
    }
    // Greyed out while the controller can't check, even though the tick still shows its setting.
    m_automatic->setEnabled(controller && canCheck);
    if (m_download) {
        const QSignalBlocker blocker(m_download);
        m_download->setChecked(m_updater.automaticDownloads());
        // Downloads depend on the automatic checks: with those off the box keeps its tick but
        // can't be changed.
        m_download->setEnabled(m_updater.automaticChecks());
    }
    // The indexes rest on the order of `addItem` in the constructor: Stable is 0, Beta is 1.
    m_channel->setCurrentIndex(m_updater.channel() == Updater::Channel::Beta ? 1 : 0);
    m_check->setEnabled(controller && canCheck);
}

} // namespace tmk
