/*
 * Gives the activity tests a temporary folder, a clock they can move and a fixed time zone, with
 * helpers to write day files by hand and to start a log over them. A test usually writes its files
 * first and then calls makeLog(), which returns once the log has read them.
 */
#pragma once

#include "activity/ActivityDayFiles.h"
#include "activity/ActivityEvent.h"
#include "activity/ActivityLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::testing {

// A temporary activity folder, a clock the test moves and a fixed zone.
class ActivityFixture : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The zone can be invalid on a system
    // without time zone data.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(zone.isValid());
    }

    // Times are local to the fixture's zone.
    QDateTime local(int month, int day, int hour = 12, int minute = 0, int second = 0) const
    {
        return QDateTime(QDate(2025, month, day), QTime(hour, minute, second), zone);
    }

    // The clock reads `now` through the fixture at each call, so a test can move time under a
    // running log. The log must not outlive the fixture.
    std::unique_ptr<ActivityLog> makeLog()
    {
        auto log = std::make_unique<ActivityLog>(ActivityLog::Options{folder(), [this] { return now; }, zone});
        QCoro::waitFor(log->loaded());
        return log;
    }

    QString folder() const { return temp.filePath(QStringLiteral("Activity")); }
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }

    static ActivityEvent event(const QDateTime& startedAt, ActivityEvent::Status status = ActivityEvent::Status::Done)
    {
        ActivityEvent e;
        e.sessionID = QUuid::createUuid();
        e.clientKey = QStringLiteral("claude-code");
        e.clientName = QStringLiteral("Claude Code");
        e.tool = QStringLiteral("db_query");
        e.plug = QStringLiteral("data");
        e.connectionName = QStringLiteral("orders");
        e.title = QStringLiteral("Read orders");
        e.input = QStringLiteral("SELECT * FROM orders");
        e.status = status;
        // Stored in UTC, so comparisons with a local() time convert that with toUTC() as well.
        e.startedAt = startedAt.toUTC();
        return e;
    }

    // The result of encode() is dereferenced unchecked, so the event has to be one that encodes.
    static QByteArray line(const ActivityEvent& e) { return *e.encode() + '\n'; }

    // Creates the folder if needed and replaces a file of the same name. A failed assertion only
    // leaves this helper, not the calling test.
    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(folder());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeEvents(const QString& name, const QList<ActivityEvent>& events) const
    {
        QByteArray bytes;
        for (const ActivityEvent& e : events)
            bytes += line(e);
        writeFile(name, bytes);
    }

    QStringList dayFiles() const { return ActivityDayFiles::dayFiles(folder()); }

    QTemporaryDir temp;
    QTimeZone zone{QByteArrayLiteral("Europe/Berlin")};
    // 10:00 in Berlin on this day is 09:00 UTC, as summer time hasn't begun. Noon, the default of
    // local(), is therefore still ahead of the clock on 20 March.
    QDateTime now = QDateTime(QDate(2025, 3, 20), QTime(10, 0), QTimeZone(QByteArrayLiteral("Europe/Berlin")));
};

} // namespace tmk::testing
