/*
 * Builds the plain-text diagnostics and the support mails, then saves them or hands them to the
 * desktop. Reads of settings, log, clock and services go through small accessors that prefer a
 * value from the one static Environment and fall back to the application's own. diagnosticsText is
 * the shared core: diagnosticsFileText puts a heading before it and the recent calls after it, and
 * reportBug appends it to the mail body. The texts are worked out anew at each request, while the
 * links are built once and kept.
 */
#include "hub/Support.h"

#include "activity/ActivityLog.h"
#include "hub/Hub.h"
#include "mcp/McpService.h"
#include "platform/AppInfo.h"
#include "platform/DesktopServices.h"
#include "platform/FileChooser.h"
#include "platform/Json.h"
#include "state/Store.h"
#include "tools/PlugInfo.h"

#include <QLoggingCategory>
#include <QMap>
#include <QSaveFile>

namespace tmk::Support {

namespace {

Q_LOGGING_CATEGORY(lcSupport, "tmk.support")

const QString dot = QStringLiteral(" \u00B7 ");

Environment& environment()
{
    // Built at first use, so no other static object has to exist before it. It is returned by
    // reference because setEnvironment assigns into it; nothing locks it, which relies on
    // main-thread use.
    static Environment env;
    return env;
}

Store& store()
{
    // Chosen again on each call, so a new environment counts at once. The pointer is borrowed:
    // whoever sets it must keep the store alive until the environment is replaced.
    return environment().store ? *environment().store : Store::shared();
}

ActivityLog& activity()
{
    return environment().activity ? *environment().activity : Hub::shared().activity();
}

QDateTime now()
{
    // An injected clock may answer in any time zone, so callers convert the result themselves
    // before they take a date or hour from it.
    return environment().clock ? environment().clock() : QDateTime::currentDateTimeUtc();
}

QLocale locale()
{
    return environment().locale.value_or(QLocale::system());
}

QString connectionCounts()
{
    // Only the kind and the number go out, never a connection's name. Ten SSH and two Redis
    // connections give "10 SSH, 2 Redis".
    QMap<QString, int> counts;
    for (const Connection& c : store().connections())
        ++counts[shortName(c.kind)];
    if (counts.isEmpty())
        return QStringLiteral("none");
    QStringList items;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        items << QString::number(it.value()) + QLatin1Char(' ') + it.key();
    // Plain text order: "10 SSH" comes before "2 Redis".
    items.sort();
    return items.join(QStringLiteral(", "));
}

QString plugsOn()
{
    QStringList on;
    // This is the switch for all apps. A plug that is off for a single app is still listed here,
    // and with no plug on the text is empty rather than "none".
    const QSet<QString>& off = store().disabledPlugs();
    for (const PlugInfo& plug : PlugInfo::all())
        if (plug.status == PlugInfo::Status::Ready && !off.contains(plug.id))
            on << plug.id;
    return on.join(QStringLiteral(", "));
}

bool socketRunning()
{
    if (environment().socketRunning)
        return environment().socketRunning();
    // The service may not exist yet; that counts as stopped, not as an error.
    const McpService* service = McpService::shared();
    return service && service->socketRunning();
}

bool httpRunning()
{
    if (environment().httpRunning)
        return environment().httpRunning();
    const McpService* service = McpService::shared();
    return service && service->httpRunning();
}

} // namespace

void setEnvironment(Environment env)
{
    // Replaces the whole environment: a member left empty goes back to the application's own and
    // does not keep its earlier value.
    environment() = std::move(env);
}

// Both come from the build's cache settings TMK_SUPPORT_ADDRESS and TMK_SITE_URL.
QString supportAddress()
{
    return QStringLiteral(TMK_SUPPORT_ADDRESS);
}

QUrl siteURL()
{
    static const QUrl url(QStringLiteral(TMK_SITE_URL));
    return url;
}

QUrl helpURL()
{
    // The path is joined on as plain text, so the site setting has to come without a slash at its
    // end.
    static const QUrl url(siteURL().toString() + QStringLiteral("/help"));
    return url;
}

QUrl privacyURL()
{
    static const QUrl url(siteURL().toString() + QStringLiteral("/privacy"));
    return url;
}

QUrl termsURL()
{
    static const QUrl url(siteURL().toString() + QStringLiteral("/terms"));
    return url;
}

QString diagnosticsText()
{
    const SystemInfo system = environment().system ? environment().system() : SystemInfo::current();
    const QTimeZone zone = environment().timeZone.value_or(QTimeZone::systemTimeZone());
    Store& s = store();
    // The labels are fixed English and the locale and zone appear as identifiers, such as "en_US",
    // so the text reads alike whatever language the user has.
    const QStringList lines = {
        QStringLiteral("App: Tandemark ") + appVersion() + QStringLiteral(" (build ") + buildNumber() + QLatin1Char(')'),
        QStringLiteral("System: ") + system.systemName + dot + QStringLiteral("Kernel: ") + system.kernel,
        QStringLiteral("Computer: ") + system.productName + dot + QString::number(system.cores) + QStringLiteral(" cores")
            + dot + SystemInfo::formatMemory(system.memoryBytes),
        QStringLiteral("Language: ") + locale().name() + dot + QStringLiteral("Time zone: ") + QString::fromUtf8(zone.id()),
        QStringLiteral("Connections: ") + connectionCounts(),
        QStringLiteral("Plugs on: ") + plugsOn(),
        QStringLiteral("AI apps seen: ") + QString::number(s.clients().size()) + dot + QStringLiteral("Paused: ")
            + (s.paused() ? QStringLiteral("yes") : QStringLiteral("no")),
        QStringLiteral("Local socket: ") + (socketRunning() ? QStringLiteral("running") : QStringLiteral("stopped")) + dot
            + QStringLiteral("Local URL: ") + (httpRunning() ? QStringLiteral("on") : QStringLiteral("off")),
        QStringLiteral("Sync folder: ") + s.relay().status(),
    };
    return lines.join(QLatin1Char('\n'));
}

QString activityLine(const ActivityEvent& event)
{
    QStringList items{json::formatDate(event.startedAt), event.clientName, event.plug + QLatin1Char('/') + event.tool,
                      ActivityEvent::statusText(event.status)};
    if (event.tier)
        items << rawValue(*event.tier);
    // The cut at 200 UTF-16 units bounds how much one long rule note can add to the line.
    if (event.status == ActivityEvent::Status::Denied && !event.detail.isEmpty())
        items << event.detail.left(200);
    return items.join(dot);
}

QString proposedDiagnosticsName(const QDateTime& when)
{
    // The name uses the UTC date while the heading in the file uses the local one, so they can
    // differ: 23:30 at UTC-5 is already 04:30 of the next day in the name.
    return QStringLiteral("Tandemark Diagnostics ") + when.toUTC().date().toString(Qt::ISODate) + QStringLiteral(".txt");
}

QString diagnosticsFileText()
{
    // Read once, so that the date and the time in the heading belong to the same moment.
    const QDateTime when = now().toTimeZone(environment().timeZone.value_or(QTimeZone::systemTimeZone()));
    const QLocale loc = locale();
    QStringList lines;
    const QList<ActivityEvent>& events = activity().events();
    // Takes the first 300 entries as they stand, so the "newest first" promised below depends on
    // the log keeping its newest event at the front.
    for (qsizetype i = 0; i < events.size() && i < 300; ++i)
        lines << activityLine(events[i]);
    return QStringLiteral("Tandemark diagnostics") + dot + loc.toString(when.date(), QLocale::ShortFormat)
        + QStringLiteral(", ") + loc.toString(when.time(), QLocale::ShortFormat)
        + QStringLiteral("\nNothing secret is included: no passwords, keys, SQL, commands or output.\n\n")
        + diagnosticsText() + QStringLiteral("\n\nRecent calls (newest first, without their content):\n")
        + lines.join(QLatin1Char('\n'));
}

QCoro::Task<> saveDiagnostics()
{
    FileChooser::Save request;
    request.proposedName = proposedDiagnosticsName(now());
    request.nameFilters = QStringList{QStringLiteral("Text (*.txt)")};
    // Held in the coroutine's frame, so the chooser stays alive while the dialog is open.
    const std::shared_ptr<FileChooser> chooser = FileChooser::current();
    const std::optional<QString> path = co_await chooser->chooseSave(request);
    if (!path || path->isEmpty())
        co_return;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // leaves an existing file as it was. An error in write() also makes commit() fail, which is
    // why only commit() is checked.
    QSaveFile file(*path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(diagnosticsFileText().toUtf8());
        if (!file.commit())
            qCWarning(lcSupport) << "Could not write the diagnostics file";
    }
    // Shown also after a failed write: the user sees where it was meant to go.
    DesktopServices::shared().reveal(*path);
}

QUrl mailURL(const QString& subject, const QString& body)
{
    // Each part is encoded by itself: an "&" in the body becomes "%26" and a line break "%0A", so
    // neither can end the body or begin another field. The "@" is left plain to keep the address
    // readable.
    return QUrl::fromEncoded(QByteArrayLiteral("mailto:") + QUrl::toPercentEncoding(supportAddress(), "@")
                                 + QByteArrayLiteral("?subject=") + QUrl::toPercentEncoding(subject)
                                 + QByteArrayLiteral("&body=") + QUrl::toPercentEncoding(body),
                             QUrl::StrictMode);
}

void openMail(const QString& subject, const QString& body)
{
    const QUrl url = mailURL(subject, body);
    if (url.isValid())
        DesktopServices::shared().openUrl(url);
}

void sendFeedback()
{
    openMail(QStringLiteral("Feedback - Tandemark v") + appVersion(),
             QStringLiteral("Hi Tandemark team,\n\n(What you like, what's missing, what would make Tandemark better for you.)\n\n"));
}

void reportBug()
{
    openMail(QStringLiteral("Bug found - Tandemark v") + appVersion(),
             QStringLiteral("What happened:\n\n\nWhat I expected:\n\n\nSteps to see it again:\n1.\n2.\n\n\u2014\u2014\u2014\n"
                            "The details below are sent with this email to help us find the problem. They contain no "
                            "passwords, keys, connection names or data. You can delete anything you prefer not to share.\n\n")
                 + diagnosticsText());
}

} // namespace tmk::Support
