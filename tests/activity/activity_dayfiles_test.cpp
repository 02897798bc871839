/*
 * Tests how the log's memory and its day files work together: what a start reads, deletes and
 * limits, how range queries join both sources, and what clearing leaves behind. Most tests write
 * files, start a log, and compare event ids or file names. Before looking at what the log itself
 * wrote, they wait for flush(), since writing happens in the background. Many dates sit exactly on
 * a limit or one step beside it, so changing one can empty a test of its meaning.
 */
#include "ActivityFixture.h"

#include "platform/Json.h"

#include <QJsonArray>

#include <algorithm>
#include <vector>

using tmk::ActivityEvent;
using tmk::MCPClient;
using tmk::testing::ActivityFixture;

class ActivityDayFiles : public ActivityFixture {
protected:
    // Pads month and day to two digits with zeros: month 3 and day 9 give "2025-03-09.jsonl".
    static QString dayOf(int month, int day) { return QStringLiteral("2025-%1-%2.jsonl").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')); }

    QList<QUuid> ids(const QList<ActivityEvent>& events) const
    {
        QList<QUuid> list;
        for (const ActivityEvent& e : events)
            list.append(e.id);
        return list;
    }

    QList<ActivityEvent> query(tmk::ActivityLog& log, const QDateTime& from, const QDateTime& to)
    {
        return QCoro::waitFor(log.events(from, to));
    }

    // A file that can't be opened reads as empty, so a missing file shows up in the caller's own
    // check.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(ActivityDayFiles, StartCleansOldDaysAndReadsTheSevenNewest)
{
    // now is 20 March 10:00; 30 days before is 18 February.
    writeEvents(dayOf(2, 17), {event(local(2, 17))});
    // The two February files stand on either side of the limit: the 18th is the oldest day kept,
    // the 17th is deleted.
    writeEvents(dayOf(2, 18), {event(local(2, 18))});
    QList<QUuid> newest;
    for (int day = 11; day <= 20; ++day) {
        const ActivityEvent e = event(local(3, day));
        writeEvents(dayOf(3, day), {e});
        // Ten days are written, 11 to 20 March, but only 14 to 20 are expected. Prepending puts
        // the newest first, as the log does.
        if (day >= 14)
            newest.prepend(e.id);
    }
    // Equal start times keep their line order.
    const ActivityEvent twinA = event(local(3, 20, 8));
    // The copy keeps everything but the id, so only the order of the lines can decide which twin
    // comes first.
    ActivityEvent twinB = twinA;
    twinB.id = QUuid::createUuid();
    QFile extra(path(dayOf(3, 20)));
    ASSERT_TRUE(extra.open(QIODevice::Append));
    extra.write(line(twinA) + line(twinB));
    extra.close();
    // The twins start at 08:00 on the 20th, after that day's noon event in a newest-first list and
    // before the 19th, hence places 1 and 2.
    newest.insert(1, twinA.id);
    newest.insert(2, twinB.id);

    auto log = makeLog();
    EXPECT_EQ(ids(log->events()), newest);
    EXPECT_FALSE(QFile::exists(path(dayOf(2, 17))));
    EXPECT_TRUE(QFile::exists(path(dayOf(2, 18))));
}

TEST_F(ActivityDayFiles, StartStopsReadingAfterMoreThan2000Events)
{
    // One event per second from 12:00:00, so an index can be read off a time: i = 100 starts at
    // 12:01:40.
    const auto many = [this](int day, int count) {
        QList<ActivityEvent> list;
        for (int i = 0; i < count; ++i)
            list.append(event(local(3, day, 12, i / 60, i % 60)));
        return list;
    };
    // The two newest days already make 2100 events, past the limit of 2000, so nothing from the
    // 18th is expected.
    writeEvents(dayOf(3, 20), many(20, 1500));
    writeEvents(dayOf(3, 19), many(19, 600));
    writeEvents(dayOf(3, 18), many(18, 10));
    auto log = makeLog();
    ASSERT_EQ(log->events().size(), 2000);
    // Index 1499, the last of the 20th. From the 19th the newest 500 remain, indexes 599 down to
    // 100, which explains the 12:01:40 below.
    EXPECT_EQ(log->events().first().startedAt, local(3, 20, 12, 24, 59).toUTC());
    EXPECT_EQ(log->events().last().startedAt, local(3, 19, 12, 1, 40).toUTC()); // 1500 + 500
}

TEST_F(ActivityDayFiles, OtherFilesAreIgnoredButCounted)
{
    const ActivityEvent hidden = event(local(3, 1));
    writeEvents(QStringLiteral("2025-03-01.txt"), {hidden});
    writeEvents(QStringLiteral("notes.jsonl.bak"), {hidden});
    writeEvents(QStringLiteral("2025-03-01.JSONL"), {hidden});
    // The same event is written to all three files, so they have equal sizes.
    const qint64 otherBytes = 3 * line(hidden).size();

    auto log = makeLog();
    EXPECT_TRUE(log->events().isEmpty());
    EXPECT_TRUE(query(*log, local(2, 1), now).isEmpty());
    // Their date is older than seven days, but clearing goes by the exact form of the name,
    // capitals in the ending included.
    log->clear(7);
    QCoro::waitFor(log->flush());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("2025-03-01.txt"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("notes.jsonl.bak"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("2025-03-01.JSONL"))));
    // clear saved the (empty) sessions: "[]"
    EXPECT_EQ(QCoro::waitFor(log->diskUsage()), otherBytes + 2);
}

TEST_F(ActivityDayFiles, CallsInProgressComeBackFailed)
{
    ActivityEvent running = event(local(3, 19), ActivityEvent::Status::Running);
    running.detail = QStringLiteral("working");
    ActivityEvent waiting = event(local(3, 19, 13), ActivityEvent::Status::Waiting);
    // A denied call is already over, so it has to keep its status and detail while the other two
    // become failed.
    ActivityEvent denied = event(local(3, 19, 14), ActivityEvent::Status::Denied);
    denied.detail = QStringLiteral("no");
    writeEvents(dayOf(3, 19), {running, waiting, denied});
    auto log = makeLog();
    ASSERT_EQ(log->events().size(), 3);
    for (const ActivityEvent& e : log->events()) {
        if (e.id == denied.id) {
            EXPECT_EQ(e.status, ActivityEvent::Status::Denied);
            EXPECT_EQ(e.detail, QStringLiteral("no"));
        } else {
            EXPECT_EQ(e.status, ActivityEvent::Status::Failed);
            EXPECT_EQ(e.detail, QStringLiteral("Tandemark quit before this finished."));
            // The time at which they stopped is unknown, so none is made up.
            EXPECT_FALSE(e.endedAt.has_value());
        }
    }
    // Not written back.
    EXPECT_TRUE(read(dayOf(3, 19)).contains("\"running\""));
}

TEST_F(ActivityDayFiles, RangeQueriesJoinMemoryAndDayFiles)
{
    const ActivityEvent both = event(local(3, 19));
    writeEvents(dayOf(3, 19), {both});
    auto log = makeLog();
    ASSERT_EQ(log->events().size(), 1); // memory's oldest: 19 March 12:00
    // Changes the event in memory after the load, so the two sources now disagree about it.
    log->update(both.id, [](ActivityEvent& e) { e.status = ActivityEvent::Status::Undone; });

    // Lines that memory does not hold: before its oldest, and one after it.
    const ActivityEvent old = event(local(3, 10));
    const ActivityEvent middle = event(local(3, 15));
    const ActivityEvent later = event(local(3, 19, 13));
    writeEvents(dayOf(3, 10), {old});
    writeEvents(dayOf(3, 15), {middle});
    // Replaces the day file under the running log. The line for `both` still says Done, and
    // `later` is known only to the disk.
    writeEvents(dayOf(3, 19), {both, later});

    const QList<ActivityEvent> all = query(*log, local(3, 1), now);
    // Newest first, with `both` listed once though memory and file each hold it.
    EXPECT_EQ(ids(all), (QList<QUuid>{later.id, both.id, middle.id, old.id}));
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[1].status, ActivityEvent::Status::Undone); // memory wins over the file line

    // From the oldest in memory on, memory alone answers.
    EXPECT_EQ(ids(query(*log, local(3, 19), now)), QList<QUuid>{both.id});
    // A range that ends before it starts gives nothing.
    EXPECT_TRUE(query(*log, now, local(3, 1)).isEmpty());
    // Both bounds included; only the days in question are read.
    EXPECT_EQ(ids(query(*log, local(3, 10), local(3, 15))), (QList<QUuid>{middle.id, old.id}));
    // Moving each bound inward by one second shuts out both events, which start exactly at noon.
    EXPECT_EQ(ids(query(*log, local(3, 10, 12, 0, 1), local(3, 15, 11, 59, 59))), QList<QUuid>{});
}

TEST_F(ActivityDayFiles, RangeQueriesStopNear50000Events)
{
    ActivityEvent e = event(local(3, 18));
    QByteArray bytes;
    for (int i = 0; i < 52000; ++i) {
        // A new id for each line keeps the events distinct within the file, even though they share
        // one start time.
        e.id = QUuid::createUuid();
        bytes += line(e);
    }
    writeFile(dayOf(3, 18), bytes);
    writeFile(dayOf(3, 17), bytes);
    auto log = makeLog(); // loads 2000, oldest 18 March 12:00
    const QList<ActivityEvent> found = query(*log, local(3, 1), now);
    // One file alone holds 52000 lines, so only the query's limit can keep the result this small.
    EXPECT_GE(found.size(), 50000);
    EXPECT_LE(found.size(), 50001);
    // The strict comparison lets equal start times stand side by side.
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), [](const ActivityEvent& a, const ActivityEvent& b) { return a.startedAt > b.startedAt; }));
}

TEST_F(ActivityDayFiles, ClearOlderThanSevenDays)
{
    writeEvents(dayOf(3, 11), {event(local(3, 11))});
    writeEvents(dayOf(3, 12), {event(local(3, 12))});
    writeEvents(dayOf(3, 13), {event(local(3, 13))});
    auto log = makeLog();

    // With the clock at 20 March, clearing cuts at local midnight at the start of the 13th. These
    // two events are the last second before it and the first moment after.
    const ActivityEvent lastBefore = event(local(3, 12, 23, 59, 59));
    const ActivityEvent firstKept = event(local(3, 13, 0, 0));
    // Older than the cut but not finished, so clearing must leave it alone.
    const ActivityEvent stillRunning = event(local(3, 12, 9), ActivityEvent::Status::Running);
    log->append(lastBefore);
    log->append(firstKept);
    log->append(stillRunning);

    // A session is stamped with the clock's time, so the clock is moved back for each one and
    // returned to the 20th before clearing. The second session falls exactly on the cut and stays.
    now = local(3, 1);
    log->touchSession(MCPClient{QStringLiteral("old app"), {}, {}, MCPClient::Transport::Stdio});
    now = local(3, 13, 0, 0);
    log->touchSession(MCPClient{QStringLiteral("new app"), {}, {}, MCPClient::Transport::Stdio});
    now = local(3, 20, 10, 0);

    log->clear(7);
    QList<QUuid> left = ids(log->events());
    EXPECT_TRUE(left.contains(firstKept.id));
    EXPECT_TRUE(left.contains(stillRunning.id));
    EXPECT_FALSE(left.contains(lastBefore.id));
    EXPECT_EQ(left.size(), 3); // with the 13 March event read at start
    ASSERT_EQ(log->sessions().size(), 1);
    EXPECT_EQ(log->sessions().first().clientKey, QStringLiteral("new app"));

    QCoro::waitFor(log->flush());
    // The files of the 11th and 12th are gone, not just their events in memory.
    EXPECT_EQ(dayFiles(), QStringList{dayOf(3, 13)});
    const auto saved = tmk::ActivitySession::decodeList(read(QStringLiteral("sessions.json")));
    ASSERT_TRUE(saved.ok());
    // The saved list has to match memory, so the dropped session can't return at the next start.
    EXPECT_EQ(*saved, log->sessions());
}

TEST_F(ActivityDayFiles, ClearAllThenTheNextCallStartsAfresh)
{
    writeEvents(dayOf(3, 19), {event(local(3, 19))});
    auto log = makeLog();
    log->touchSession(MCPClient{QStringLiteral("app"), {}, {}, MCPClient::Transport::Stdio});
    const QUuid first = log->append(event(now));
    log->finish(first, ActivityEvent::Status::Done);
    log->clearAll();
    EXPECT_TRUE(log->events().isEmpty());
    EXPECT_TRUE(log->sessions().isEmpty());
    // Clearing drops the record of sessions, but the client that is connected still counts as
    // live.
    EXPECT_EQ(log->liveClients().size(), 1);
    QCoro::waitFor(log->flush());
    // The folder itself goes too, so the next write has to create it again.
    EXPECT_FALSE(QDir(folder()).exists());

    log->touchSession(MCPClient{QStringLiteral("app"), {}, {}, MCPClient::Transport::Stdio});
    const QUuid next = log->append(event(now));
    log->finish(next, ActivityEvent::Status::Done);
    QCoro::waitFor(log->flush());
    EXPECT_EQ(dayFiles(), QStringList{dayOf(3, 20)});
    const auto lines = tmk::ActivityDayFiles::readDayFile(path(dayOf(3, 20)));
    // Only the new event is there: the one finished before clearing must not reach the disk late.
    ASSERT_EQ(lines.events.size(), 1);
    EXPECT_EQ(lines.events.first().id, next);
    const auto saved = tmk::ActivitySession::decodeList(read(QStringLiteral("sessions.json")));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->size(), 1);
}

TEST_F(ActivityDayFiles, EventsGoToTheDayTheyStartedAndSessionsStopAt300)
{
    auto log = makeLog();
    // One session more than the limit. The list is newest first, so "app 0" falls out and the rest
    // runs from "app 300" to "app 1".
    for (int i = 0; i < 301; ++i)
        log->touchSession(MCPClient{QStringLiteral("app %1").arg(i), {}, {}, MCPClient::Transport::Stdio});
    // Started 23:59:59 local on the 19th (22:59:59 UTC), finished on the 20th.
    const QUuid id = log->append(event(local(3, 19, 23, 59, 59), ActivityEvent::Status::Running));
    log->finish(id, ActivityEvent::Status::Done);
    QCoro::waitFor(log->flush());
    // The clock stands at the 20th, yet the only file is the 19th's, because the start decides the
    // day.
    EXPECT_EQ(dayFiles(), QStringList{dayOf(3, 19)});

    const auto saved = tmk::ActivitySession::decodeList(read(QStringLiteral("sessions.json")));
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved->size(), 300);
    EXPECT_EQ(saved->first().clientKey, QStringLiteral("app 300"));
    EXPECT_EQ(saved->last().clientKey, QStringLiteral("app 1"));

    // A fresh log reads back the events and the sessions.
    log.reset();
    auto again = makeLog();
    ASSERT_EQ(again->events().size(), 1);
    EXPECT_EQ(again->events().first().id, id);
    EXPECT_EQ(again->sessions().size(), 300);
}

TEST_F(ActivityDayFiles, CallsMadeWhileLoadingStayInFront)
{
    QList<ActivityEvent> stored;
    // Fills memory to its limit by itself; the newest is i = 1999, at 12:33:19.
    for (int i = 0; i < 2000; ++i)
        stored.append(event(local(3, 19, 12, i / 60, i % 60)));
    writeEvents(dayOf(3, 19), stored);

    // The loaded lines are merged on the main thread, so nothing is merged before this returns.
    tmk::ActivityLog log(tmk::ActivityLog::Options{folder(), [this] { return now; }, zone});
    const QUuid early = log.append(event(now));
    log.touchSession(MCPClient{QStringLiteral("early app"), {}, {}, MCPClient::Transport::Stdio});
    QCoro::waitFor(log.loaded());
    // The early call and the 2000 stored ones make 2001, so the oldest stored event gives way and
    // the early one stays.
    ASSERT_EQ(log.events().size(), 2000);
    EXPECT_EQ(log.events().first().id, early);
    EXPECT_EQ(log.events()[1].id, stored.last().id);
    ASSERT_EQ(log.sessions().size(), 1);
    EXPECT_EQ(log.sessions().first().clientKey, QStringLiteral("early app"));
}
