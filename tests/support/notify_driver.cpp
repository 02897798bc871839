// The desktop's notification service as a program, for end-to-end runs on a private session bus
// (DBUS_SESSION_BUS_ADDRESS):
//   notify_driver [--answer approve|deny] [--log FILE] [--capabilities a,b,…] [--locked]
// Logs each call as one JSON line to FILE; with --answer it invokes that action one second after
// each Notify that offers it; --locked also owns org.freedesktop.ScreenSaver, reporting active.
// Prints "ready" once the names are owned. Ends on SIGTERM.
#include "support/FakeNotificationService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <csignal>
#include <cstdio>

using tmk::test::FakeNotificationService;
using tmk::test::FakeScreenSaver;

namespace {

void logLine(const QString& path, const QJsonObject& line)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    const QStringList args = app.arguments().mid(1);
    QString answer;
    QString log;
    bool locked = false;
    FakeNotificationService service;
    // An option that takes a value counts only when another argument follows it, so a trailing
    // "--answer" is ignored, as are unknown words.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--answer") && i + 1 < args.size())
            answer = args[++i];
        else if (args[i] == QLatin1String("--log") && i + 1 < args.size())
            log = args[++i];
        else if (args[i] == QLatin1String("--capabilities") && i + 1 < args.size())
            service.capabilities = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--locked"))
            locked = true;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "notify_driver: no session bus\n");
        return 1;
    }
    // The callbacks are set before the name is owned, so the first call a client can make is
    // already logged. They hold main's locals by reference, which is sound because those outlive
    // exec().
    service.onNotify = [&](const FakeNotificationService::Call& call, uint id) {
        QJsonObject hints;
        for (auto it = call.hints.begin(); it != call.hints.end(); ++it)
            hints.insert(it.key(), QJsonValue::fromVariant(it.value()));
        // QJsonValue has no constructor for uint and the call would be ambiguous; qint64 holds
        // every uint id.
        logLine(log, {{"method", "Notify"}, {"id", qint64(id)}, {"appName", call.appName}, {"summary", call.summary},
                      {"body", call.body}, {"actions", QJsonArray::fromStringList(call.actions)}, {"hints", hints}});
        // The timer fires after this handler has returned, so its lambda takes copies of id,
        // answer and the connection handle.
        if (!answer.isEmpty() && call.actions.contains(answer))
            QTimer::singleShot(1000, &app, [bus, id, answer, log] {
                logLine(log, {{"method", "ActionInvoked"}, {"id", qint64(id)}, {"action", answer}});
                FakeNotificationService::emitActionInvoked(bus, id, answer);
            });
    };
    service.onClose = [&](uint id) { logLine(log, {{"method", "CloseNotification"}, {"id", qint64(id)}}); };
    // The object goes up before the name, so a client that sees the name appear finds something to
    // call.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notify_driver: the notification service name is taken\n");
        return 1;
    }
    FakeScreenSaver saver;
    saver.active = true;
    if (locked
        && (!bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver, QDBusConnection::ExportAllSlots)
            || !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")))) {
        std::fprintf(stderr, "notify_driver: the screen saver name is taken\n");
        return 1;
    }
    // Standard output to a pipe is buffered in blocks, so without the flush a waiting parent would
    // not see the word.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
