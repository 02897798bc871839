// activity_fill N: N synthetic tool calls through the real activity log, in the data folder's
// "Activity". activity_fill --read: per day file, the events loaded and the lines skipped.
#include "activity/ActivityDayFiles.h"
#include "activity/ActivityLog.h"
#include "platform/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace tmk;

// Exits with 2 and the usage line when the data folder is unavailable or there is not exactly one
// argument, and again when N is not a whole number or is negative. N = 0 is accepted and adds no
// calls.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const auto data = PlatformPaths::dataFolder();
    if (!data || args.size() != 1) {
        std::fprintf(stderr, "usage: activity_fill N | --read\n");
        return 2;
    }
    const QString folder = QDir(*data).filePath(QStringLiteral("Activity"));

    if (args.first() == QLatin1String("--read")) {
        qint64 events = 0;
        qint64 skipped = 0;
        // dayFiles yields bare names, so each is joined to the folder before it is read.
        for (const QString& name : ActivityDayFiles::dayFiles(folder)) {
            const auto read = ActivityDayFiles::readDayFile(QDir(folder).filePath(name));
            std::printf("%s: %lld events, %d lines skipped\n", qPrintable(name), static_cast<long long>(read.events.size()),
                        read.skipped);
            events += read.events.size();
            skipped += read.skipped;
        }
        std::printf("total: %lld events, %lld lines skipped\n", static_cast<long long>(events), static_cast<long long>(skipped));
        return 0;
    }

    bool ok = false;
    const qint64 count = args.first().toLongLong(&ok);
    if (!ok || count < 0) {
        std::fprintf(stderr, "usage: activity_fill N | --read\n");
        return 2;
    }
    ActivityLog log(ActivityLog::Options{folder, {}, QTimeZone::systemTimeZone()});
    // Waits for the log to finish loading before the first call is added.
    QCoro::waitFor(log.loaded());
    const MCPClient client{QStringLiteral("activity_fill"), QStringLiteral("1"), {}, MCPClient::Transport::Cli};
    for (qint64 i = 0; i < count; ++i) {
        ActivityEvent event;
        // Touched once per call, so the session's event count grows with the calls.
        event.sessionID = log.touchSession(client);
        event.clientKey = client.key();
        event.clientName = client.displayName();
        event.tool = QStringLiteral("db_query");
        event.plug = QStringLiteral("data");
        event.connectionName = QStringLiteral("orders");
        event.title = QStringLiteral("Read orders");
        event.input = QStringLiteral("SELECT * FROM orders WHERE id = %1").arg(i);
        // The id returned by append ties the next two steps to this event, so the order is append,
        // frame, finish. The output given to finish replaces the streamed frame text.
        const QUuid id = log.append(event);
        log.appendFrame(id, QStringLiteral("id | total\n"));
        log.finish(id, ActivityEvent::Status::Done, QStringLiteral("id | total\n%1 | 12.50\n(1 row)").arg(i));
        // True after the 1000th, 2000th and later thousandth calls, as i counts from 0.
        if (i % 1000 == 999) {
            // Let the writer keep up, as a real run of calls would.
            QCoro::waitFor(log.flush());
            // Printed once, when the first 1000 calls have been flushed, and pushed out at once
            // because stdout may be buffered when it is not a terminal. With N below 1000 this
            // line does not appear.
            if (i == 999) {
                std::printf("written\n");
                std::fflush(stdout);
            }
        }
    }
    // Covers the calls since the last full thousand: for N = 2500, the final 500.
    QCoro::waitFor(log.flush());
    std::printf("written %lld\n", static_cast<long long>(count));
    return 0;
}
