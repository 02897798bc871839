/*
 * Sits between the update controller and the user interface. The controller calls back through
 * three delegate functions: one asks which channels are allowed, one reports a finished cycle and
 * one hands over the result to show. Setters and finished cycles emit `changed()`, on which views
 * can read everything again. The switch states are asked of the controller, while the channel is
 * kept in the user defaults and mirrored in a member. Without a controller the queries answer
 * false, and the check date comes from the clock.
 */
#include "ui/shell/Updater.h"

#include "platform/AppInfo.h"
#include "platform/DesktopServices.h"
#include "platform/FeedUpdater.h"
#include "platform/TimeTexts.h"
#include "platform/UserDefaults.h"

#include <QMessageBox>
#include <QPushButton>

namespace tmk {

Updater::Updater(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    m_channel = channelFrom(defaults().text(channelKey));
    UpdateController::Delegate delegate;
    // The callbacks hold a bare `this`. The controller is owned by this object, so it must not
    // hand them to anything that outlives it.
    delegate.allowedChannels = [this] { return allowedChannels(); };
    delegate.cycleFinished = [this] { updateCheckFinished(); };
    delegate.present = [this](const UpdateCheckResult& result, bool userInitiated) { present(result, userInitiated); };
    // A given factory decides alone: if it returns null, the build's feed isn't tried. Its
    // controller isn't started here, while the feed is.
    if (m_options.makeController) {
        m_controller = m_options.makeController(std::move(delegate));
    } else if (auto feed = FeedUpdater::fromBuild(appVersion(), std::move(delegate))) {
        feed->start();
        m_controller = std::move(feed);
    }
    if (m_controller)
        m_lastChecked = m_controller->lastUpdateCheckDate();
}

Updater::~Updater() = default;

Updater& Updater::shared()
{
    static Updater* updater = new Updater({});
    return *updater;
}

QString Updater::rawValue(Channel channel)
{
    return channel == Channel::Beta ? QStringLiteral("beta") : QStringLiteral("stable");
}

Updater::Channel Updater::channelFrom(const std::optional<QString>& raw)
{
    return raw == QStringLiteral("beta") ? Channel::Beta : Channel::Stable;
}

QString Updater::appVersion() const
{
    // The `tmk::` is needed: the plain name would find this method and recurse without end.
    if (!m_options.appVersion)
        return tmk::appVersion();
    return m_options.appVersion->isEmpty() ? QStringLiteral("1.0") : *m_options.appVersion;
}

QString Updater::buildNumber() const
{
    if (!m_options.buildNumber)
        return tmk::buildNumber();
    return m_options.buildNumber->isEmpty() ? QStringLiteral("1") : *m_options.buildNumber;
}

QString Updater::versionText() const
{
    return appVersion() + QStringLiteral(" (build ") + buildNumber() + QLatin1Char(')');
}

QString Updater::lastCheckedText(const QTimeZone& zone, const QLocale& locale) const
{
    if (!m_lastChecked)
        return QStringLiteral("Not checked yet");
    return abbreviatedDateTimeText(*m_lastChecked, zone, locale);
}

void Updater::setChannel(Channel channel)
{
    m_channel = channel;
    (void)defaults().set(channelKey, rawValue(channel));
    Q_EMIT changed();
}

bool Updater::canCheck() const
{
    return m_controller && m_controller->canCheckForUpdates();
}

bool Updater::automaticChecks() const
{
    return m_controller && m_controller->automaticallyChecksForUpdates();
}

void Updater::setAutomaticChecks(bool on)
{
    if (m_controller)
        m_controller->setAutomaticallyChecksForUpdates(on);
    // Emitted even without a controller, so that a switch the user just turned on is read back as
    // off.
    Q_EMIT changed();
}

bool Updater::offersAutomaticDownloads() const
{
    return m_controller && m_controller->allowsAutomaticUpdates();
}

bool Updater::automaticDownloads() const
{
    return m_controller && m_controller->automaticallyDownloadsUpdates();
}

void Updater::setAutomaticDownloads(bool on)
{
    if (m_controller)
        m_controller->setAutomaticallyDownloadsUpdates(on);
    Q_EMIT changed();
}

void Updater::checkNow()
{
    if (m_controller)
        m_controller->checkForUpdates();
    m_lastChecked = now();
    Q_EMIT changed();
}

QSet<QString> Updater::allowedChannels() const
{
    // Reads the stored text, not `m_channel`, so a value changed in the defaults by other means
    // counts at the next question.
    if (defaults().text(channelKey) == QStringLiteral("beta"))
        return {QStringLiteral("beta")};
    return {};
}

void Updater::updateCheckFinished()
{
    const std::optional<QDateTime> date = m_controller ? m_controller->lastUpdateCheckDate() : std::nullopt;
    m_lastChecked = date ? *date : now();
    Q_EMIT changed();
}

QString Updater::availableText(const QString& version)
{
    return QStringLiteral("Tandemark ") + version + QStringLiteral(" is available.");
}

// Adds the full stop itself, so the reason should come without one: "timed out" becomes "Could not
// check for updates: timed out."
QString Updater::failedText(const QString& reason)
{
    return QStringLiteral("Could not check for updates: ") + reason + QLatin1Char('.');
}

QWidget* Updater::present(const UpdateCheckResult& result, bool userInitiated)
{
    // Background cycles speak up only for an offer; their failures and "up to date" stay silent.
    if (!userInitiated && !result.offer)
        return nullptr;
    QWidget* parent = m_options.dialogParent ? m_options.dialogParent() : nullptr;
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("updateDialog"));
    // The box deletes itself when closed, so the returned pointer is good only until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    if (result.offer) {
        box->setIcon(QMessageBox::Information);
        box->setText(availableText(result.offer->version));
        box->setInformativeText(result.offer->notes);
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        // Only the release's https page is ever opened; nothing is downloaded here.
        const QUrl page = result.offer->page;
        // `page` is copied because the click comes after this method has returned, when `result`
        // may be gone.
        connect(open, &QPushButton::clicked, box, [page] { DesktopServices::shared().openUrl(page); });
    } else if (result.failure) {
        box->setIcon(QMessageBox::Warning);
        box->setText(failedText(*result.failure));
        box->addButton(QMessageBox::Ok);
    } else {
        box->setIcon(QMessageBox::Information);
        box->setText(upToDateText);
        box->addButton(QMessageBox::Ok);
    }
    // `open()` returns at once, so the controller's callback isn't held up until the user answers.
    box->open();
    return box;
}

UserDefaults& Updater::defaults() const
{
    return m_options.defaults ? *m_options.defaults : UserDefaults::shared();
}

QDateTime Updater::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

} // namespace tmk
