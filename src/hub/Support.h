#pragma once

#include "platform/SystemInfo.h"

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <optional>

namespace tmk {
class ActivityLog;
class Store;
struct ActivityEvent;
} // namespace tmk

// The support actions the menus and settings pages call: a secret-free description of the
// installation, a saved diagnostics file with recent calls, the two support mails and the maker's
// links. Main thread.
namespace tmk::Support {

// Where the actions read from. Empty members mean the application's own.
struct Environment {
    Store* store = nullptr;                     // null: Store::shared()
    ActivityLog* activity = nullptr;            // null: the shared hub's log
    std::function<SystemInfo()> system;         // empty: SystemInfo::current()
    std::optional<QLocale> locale;              // none: the system's locale
    std::optional<QTimeZone> timeZone;          // none: the system's time zone
    std::function<QDateTime()> clock;           // empty: the system clock
    std::function<bool()> socketRunning;        // empty: McpService::shared() (null: stopped)
    std::function<bool()> httpRunning;          // empty: McpService::shared() (null: off)
};
// Tests hand in their own; {} goes back to the application's.
void setEnvironment(Environment environment);

QString supportAddress();
QUrl siteURL();
QUrl helpURL();
QUrl privacyURL();
QUrl termsURL();

// Nine lines; names no connection, host, user, path, rule, vault record or AI app.
QString diagnosticsText();
// One call without its content; the detail only for denied calls, whose detail is the safety
// decision's sentence or the user's rule note (other details quote SQL and error texts).
QString activityLine(const ActivityEvent& event);
QString diagnosticsFileText();
QString proposedDiagnosticsName(const QDateTime& now);
// Asks for a place, writes the file atomically and shows it in the file manager.
QCoro::Task<> saveDiagnostics();

QUrl mailURL(const QString& subject, const QString& body);
void openMail(const QString& subject, const QString& body);
void sendFeedback();
void reportBug();

} // namespace tmk::Support
