/*
 * Checks what survives when writing is cut short, and that finishing a call doesn't depend on the
 * writer. Two tests damage a prepared day file, one kills a real child process in the middle of
 * writing, and the last holds the writer back and compares memory with the disk. The measure
 * throughout is that a damaged line costs one event and leaves its neighbours readable.
 */
#include "ActivityFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <csignal>

using tmk::ActivityEvent;
using tmk::testing::ActivityFixture;

class ActivityCrash : public ActivityFixture {
protected:
    // Seconds before `now`, which is 10:00, so all three belong to the day file that today()
    // names.
    QList<ActivityEvent> threeEvents() const
    {
        return {event(now.addSecs(-30)), event(now.addSecs(-20)), event(now.addSecs(-10))};
    }

    QString today() const { return tmk::ActivityDayFiles::dayName(now, zone) + QStringLiteral(".jsonl"); }

    QByteArray fixture() const
    {
        QByteArray bytes;
        for (const ActivityEvent& e : events)
            bytes += line(e);
        return bytes;
    }

    // Built once per test, after the base class has set up `now` and `zone`. The ids stay the
    // same, so what is read back can be compared with them.
    QList<ActivityEvent> events = threeEvents();
};

TEST_F(ActivityCrash, ATornLastLineCostsOnlyItself)
{
    QByteArray bytes = fixture();
    // Takes off the final newline and the last six bytes of the third event, which leaves two
    // whole lines and a torn one.
    bytes.chop(7);
    writeFile(today(), bytes);

    const auto read = tmk::ActivityDayFiles::readDayFile(path(today()));
    EXPECT_EQ(read.events.size(), 2);
    EXPECT_EQ(read.skipped, 1);

    // The next finished call starts a line of its own.
    auto log = makeLog();
    ASSERT_EQ(log->events().size(), 2);
    const QUuid id = log->append(event(now));
    log->finish(id, ActivityEvent::Status::Done, QStringLiteral("after the crash"));
    QCoro::waitFor(log->flush());
    const auto after = tmk::ActivityDayFiles::readDayFile(path(today()));
    // Two old events and the new one. Had the new line been joined to the torn end, both would be
    // unreadable and only two events would come back.
    ASSERT_EQ(after.events.size(), 3);
    EXPECT_EQ(after.events.last().id, id);
    EXPECT_EQ(after.events.last().output, QStringLiteral("after the crash"));
    EXPECT_EQ(after.skipped, 1);
}

TEST_F(ActivityCrash, ALineWithInvalidUtf8IsSkippedAlone)
{
    QByteArray bytes = fixture();
    // Searching from the start of the second line puts the damage in the middle event, so there
    // are good lines on both sides of it.
    const qsizetype secondLine = bytes.indexOf('\n') + 1;
    const qsizetype at = bytes.indexOf("orders", secondLine);
    // The byte after it is the "r" of "orders", which can't continue a two-byte sequence.
    bytes[at] = char(0xC3); // a lead byte without its continuation
    writeFile(today(), bytes);

    const auto read = tmk::ActivityDayFiles::readDayFile(path(today()));
    ASSERT_EQ(read.events.size(), 2);
    EXPECT_EQ(read.events[0].id, events[0].id);
    EXPECT_EQ(read.events[1].id, events[2].id);
    EXPECT_EQ(read.skipped, 1);
}

TEST_F(ActivityCrash, AKilledWriterLeavesEveryCompleteLineReadable)
{
    const QString program = QStringLiteral(TMK_BINARY_DIR "/tests/activity_fill");
    ASSERT_TRUE(QFileInfo::exists(program)) << "build the activity_fill target";
    const QString dataHome = temp.filePath(QStringLiteral("data"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the child's data into the temporary folder instead of the user's own.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(env);
    // A count far too large to finish, so the child is still writing when it is killed.
    child.start(program, {QStringLiteral("100000000")});
    ASSERT_TRUE(child.waitForStarted());
    // The child says when its first thousand lines are on disk; it is killed while it goes on.
    ASSERT_TRUE(child.waitForReadyRead(20000));
    ASSERT_TRUE(child.readAll().startsWith("written"));
    const QString folder = QDir(dataHome).filePath(QStringLiteral("Tandemark/Activity"));
    QElapsedTimer waited;
    waited.start();
    qint64 size = 0;
    // Waits until the day files hold more than 2 MiB, but 20 seconds at most. The size is added up
    // afresh on each pass.
    while (waited.elapsed() < 20000) {
        size = 0;
        for (const QString& name : tmk::ActivityDayFiles::dayFiles(folder))
            size += QFileInfo(QDir(folder).filePath(name)).size();
        if (size > 2 * 1024 * 1024)
            break;
        QThread::msleep(5);
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // Shows that the signal ended the child and that it didn't exit by itself.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    qint64 lines = 0;
    qint64 loaded = 0;
    int skipped = 0;
    for (const QString& name : tmk::ActivityDayFiles::dayFiles(folder)) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Counts only lines that ended; a torn tail has no newline and must show up as the one
        // skipped line instead.
        lines += bytes.count('\n');
        const auto read = tmk::ActivityDayFiles::readLines(bytes);
        loaded += read.events.size();
        skipped += read.skipped;
        if (!bytes.endsWith('\n'))
            EXPECT_EQ(read.skipped, 1) << "only the torn end of " << name.toStdString();
        else
            EXPECT_EQ(read.skipped, 0);
    }
    // Guards against an empty result, for which the comparison below would hold as well.
    EXPECT_GT(lines, 1000);
    EXPECT_EQ(loaded, lines); // every line that ended is a whole event

    // A fresh log over the folder starts from it.
    tmk::ActivityLog fresh(tmk::ActivityLog::Options{folder, [this] { return now; }, zone});
    QCoro::waitFor(fresh.loaded());
    // Memory holds at most 2000 events: 5000 readable lines would give 2000, and 800 would give
    // 800.
    EXPECT_EQ(fresh.events().size(), std::min<qint64>(loaded, 2000));
}

TEST_F(ActivityCrash, FinishNeverWaitsForTheWriter)
{
    auto log = makeLog();
    // From here nothing reaches the disk, so whatever the log shows comes from memory alone.
    log->holdWriterForTesting(true);
    QList<QUuid> order;
    for (int i = 0; i < 100; ++i) {
        const QUuid id = log->append(event(now.addSecs(i)));
        order.append(id);
    }
    // Finished in another order than appended.
    std::reverse(order.begin(), order.end());
    // Reversing gives 99 down to 0, and rotating by 37 makes it 62 down to 0, then 99 down to 63.
    // That order matches neither the order of appending nor its reverse.
    std::rotate(order.begin(), order.begin() + 37, order.end());
    for (const QUuid& id : order)
        log->finish(id, ActivityEvent::Status::Done, QStringLiteral("ok"));
    for (const ActivityEvent& e : log->events())
        EXPECT_EQ(e.status, ActivityEvent::Status::Done);
    EXPECT_TRUE(dayFiles().isEmpty());

    auto flushed = log->flush();
    // Gives pending work a chance to run, so the flush is seen to wait for the writer and not just
    // for the event loop.
    QCoreApplication::processEvents();
    EXPECT_FALSE(flushed.isReady());
    EXPECT_TRUE(dayFiles().isEmpty());

    log->holdWriterForTesting(false);
    QCoro::waitFor(std::move(flushed));
    const auto read = tmk::ActivityDayFiles::readDayFile(path(today()));
    ASSERT_EQ(read.events.size(), 100);
    // The file keeps the order in which the calls finished, not the order in which they started.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(read.events[i].id, order[i]) << i;
}
