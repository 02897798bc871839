/*
 * Drives the activity log through its public calls and checks what it holds, signals and writes.
 * The tests share a clock, now, which they move by hand, so time limits are met to the second
 * without waiting. Calls are appended, may stream output in frames and are then finished, while
 * touching a session tracks the client behind them. Much of the checking sits right at a limit,
 * one step on either side. Lengths are counted in visible characters, not in UTF-16 units.
 */
#include "ActivityFixture.h"

#include "platform/Graphemes.h"

#include <QSignalSpy>

#include <vector>

using tmk::ActivityEvent;
using tmk::MCPClient;
using tmk::testing::ActivityFixture;
namespace graphemes = tmk::graphemes;

namespace {
// One visible character made of 11 UTF-16 units, so code that counts or cuts by units gives a
// different result.
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");

} // namespace

// Gives each test a new log and collects the events handed to onFinish in finished, in the order
// they arrive. The base SetUp has to run before makeLog.
class ActivityLog : public ActivityFixture {
protected:
    void SetUp() override
    {
        ActivityFixture::SetUp();
        log = makeLog();
        log->onFinish = [this](const ActivityEvent& e) { finished.append(e); };
    }

    QUuid appendRunning()
    {
        ActivityEvent e = event(now, ActivityEvent::Status::Running);
        return log->append(e);
    }

    // Only for an id the log still holds, since the lookup is dereferenced unchecked.
    ActivityEvent current(const QUuid& id) const { return *log->event(id); }

    // Counts the events that can be read back from all day files. The flush comes first, otherwise
    // lines still waiting for the writer would be missed.
    int linesOnDisk()
    {
        QCoro::waitFor(log->flush());
        int lines = 0;
        for (const QString& name : dayFiles())
            lines += tmk::ActivityDayFiles::readDayFile(path(name)).events.size();
        return lines;
    }

    std::unique_ptr<tmk::ActivityLog> log;
    QList<ActivityEvent> finished;
};

// Fills the log past its limit so that the oldest event drops out, then finishes that event late.
// The late finish must neither reach onFinish nor add a line, while finishing an event still held
// does both.
TEST_F(ActivityLog, KeepsTheNewest2000FinishedAndNeverWritesTheDropped)
{
    const QUuid first = log->append(event(now, ActivityEvent::Status::Denied));
    QUuid last;
    for (int i = 0; i < 2000; ++i)
        last = appendRunning();
    // The list is newest first, so indexes 0 to 1999 are the running events and the denied one
    // sits behind them.
    for (int i = 0; i < 2000; ++i)
        log->finish(log->events()[i].id, ActivityEvent::Status::Done);
    finished.clear();
    // Taken before the next append. As the count is unchanged after the late finish, that append
    // wrote no line either, although its event is already denied; the line comes with finish.
    const int written = linesOnDisk();
    last = log->append(event(now, ActivityEvent::Status::Denied));
    ASSERT_EQ(log->events().size(), 2000);
    EXPECT_EQ(log->events().first().id, last);
    EXPECT_FALSE(log->event(first).has_value());

    log->finish(first, ActivityEvent::Status::Done, QStringLiteral("late"));
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(linesOnDisk(), written);

    log->finish(last, ActivityEvent::Status::Done, QStringLiteral("ok"));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().id, last);
    EXPECT_EQ(finished.first().status, ActivityEvent::Status::Done);
    EXPECT_EQ(linesOnDisk(), written + 1);
}

// Every finish signals the event's id after onFinish ran; a finish of an unknown id says nothing.
TEST_F(ActivityLog, EventFinishedFollowsOnFinish)
{
    QSignalSpy spy(log.get(), &tmk::ActivityLog::eventFinished);
    QList<int> finishedWhenSignalled;
    // Records how many events onFinish had received at the moment of each signal. The expected 1,
    // 2 would be 0, 1 if the signal came first.
    QObject::connect(log.get(), &tmk::ActivityLog::eventFinished, log.get(), [&] { finishedWhenSignalled.append(finished.size()); });
    const QUuid older = appendRunning();
    const QUuid newer = appendRunning();
    log->finish(older, ActivityEvent::Status::Done);
    log->finish(QUuid::createUuid(), ActivityEvent::Status::Done);
    log->finish(newer, ActivityEvent::Status::Failed);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toUuid(), older);
    EXPECT_EQ(spy[1][0].toUuid(), newer);
    EXPECT_EQ(finishedWhenSignalled, (QList<int>{1, 2}));
}

// Output passed to finish is cut to 60000 characters, and the flag tells whether that cut took
// place. With 59999 letters and a family emoji the text is 60000 characters but 60010 units, and
// must be kept whole.
TEST_F(ActivityLog, FinishKeeps60000CharactersAndCutsNeverInsideOne)
{
    struct Case {
        std::string name;
        QString output;
        QString kept;
        bool truncated;
    };
    const QString a59999(59999, QLatin1Char('a'));
    const std::vector<Case> cases = {
        {"exactly 60000", QString(60000, QLatin1Char('x')), QString(60000, QLatin1Char('x')), false},
        {"60001", QString(60001, QLatin1Char('x')), QString(60000, QLatin1Char('x')), true},
        {"an emoji as the 60000th character", a59999 + kFamily, a59999 + kFamily, false},
        {"the cut right after an emoji", a59999 + kFamily + QLatin1Char('b'), a59999 + kFamily, true},
        {"short", QStringLiteral("done"), QStringLiteral("done"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = appendRunning();
        log->appendFrame(id, QString(60001, QLatin1Char('s'))); // streamed output is replaced
        log->appendFrame(id, QStringLiteral("more"));         // and its flag recomputed
        // Makes sure the flag is set before finish, so the cases expecting false prove that it is
        // cleared.
        ASSERT_TRUE(current(id).outputTruncated);
        log->finish(id, ActivityEvent::Status::Done, c.output, QStringLiteral("detail"));
        const ActivityEvent e = current(id);
        EXPECT_EQ(e.output.size(), c.kept.size());
        // Compared as a bool, so a failure does not print two texts of 60000 characters; the size
        // check above already shows the lengths.
        EXPECT_TRUE(e.output == c.kept);
        EXPECT_EQ(e.outputTruncated, c.truncated);
        EXPECT_EQ(e.detail, QStringLiteral("detail"));
        EXPECT_EQ(e.endedAt, now);
    }
}

// Passing nullopt leaves the streamed text alone, so its 60001 characters stay uncut. The flag
// stays false because no chunk was refused: it marks lost text, not a length over the limit.
TEST_F(ActivityLog, FinishWithoutOutputKeepsTheStreamedOutput)
{
    const QUuid id = appendRunning();
    log->appendFrame(id, QString(59999, QLatin1Char('a')));
    log->appendFrame(id, QStringLiteral("bb")); // passes 60000 by one chunk
    log->finish(id, ActivityEvent::Status::Failed, std::nullopt, QStringLiteral("broke"));
    const ActivityEvent e = current(id);
    EXPECT_EQ(e.output.size(), 60001);
    EXPECT_FALSE(e.outputTruncated);
    EXPECT_EQ(e.status, ActivityEvent::Status::Failed);
}

// A chunk is taken whole while the output is still below 60000 characters and dropped once it is
// not. So 59999 plus "bb" gives 60001, and only the following "c" is refused and sets the flag.
TEST_F(ActivityLog, StreamingStopsAt60000Characters)
{
    struct Case {
        std::string name;
        QStringList chunks;
        qsizetype characters; // of the output at the end
        qsizetype frames;
        bool truncated;
    };
    const QString emoji29999 = [] {
        QString s;
        for (int i = 0; i < 29999; ++i)
            s += QStringLiteral("\U0001F600");
        return s;
    }();
    // In the join case the first two chunks make 30000 + 29999 = 59999 characters. The combining
    // mark merges with the last x and adds none, so "y" still fits as number 60000 and "z" is
    // dropped, leaving 4 frames. Counting the mark by itself would already refuse "y".
    const std::vector<Case> cases = {
        {"one chunk past the limit, then nothing",
         {QString(59999, QLatin1Char('a')), QStringLiteral("bb"), QStringLiteral("c"), QStringLiteral("d")}, 60001, 2, true},
        {"an emoji reaching the limit",
         {QString(59999, QLatin1Char('a')), kFamily, QStringLiteral("c")}, 60000, 2, true},
        // 60000 UTF-16 units but 30000 characters: streaming goes on, and a combining mark that
        // starts a chunk extends the character before it.
        {"counted in characters across the join",
         {emoji29999 + QStringLiteral("e"), QString(29999, QLatin1Char('x')), QStringLiteral("\u0301"), QStringLiteral("y"), QStringLiteral("z")},
         60000, 4, true},
        {"under the limit", {QStringLiteral("a"), QStringLiteral("b")}, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid id = appendRunning();
        for (const QString& chunk : c.chunks)
            log->appendFrame(id, chunk);
        const ActivityEvent e = current(id);
        EXPECT_EQ(graphemes::count(e.output), c.characters);
        EXPECT_EQ(e.frames.size(), c.frames);
        EXPECT_EQ(e.outputTruncated, c.truncated);
    }
}

// A frame's t is the seconds since the event started, here 1250 ms as 1.25. The frame limit is
// separate from the output limit: the last of 5001 chunks gets no frame, yet its text is still
// added.
TEST_F(ActivityLog, FramesCarryTheirTimeAndStopAt5000)
{
    const QUuid id = appendRunning();
    const QDateTime started = now;
    now = started.addMSecs(1250);
    log->appendFrame(id, QStringLiteral("first"));
    for (int i = 1; i < 5001; ++i)
        log->appendFrame(id, QStringLiteral("x"));
    const ActivityEvent e = current(id);
    ASSERT_EQ(e.frames.size(), 5000);
    EXPECT_EQ(e.frames.first().t, 1.25);
    EXPECT_EQ(e.frames.first().text, QStringLiteral("first"));
    EXPECT_EQ(e.output.size(), 5 + 5000); // the 5001st chunk is in the output

    // A frame for an id the log does not hold goes nowhere.
    const QList<ActivityEvent> before = log->events();
    QSignalSpy changed(log.get(), &tmk::ActivityLog::eventsChanged);
    log->appendFrame(QUuid::createUuid(), QStringLiteral("nobody"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(log->events(), before);
}

// A session is found by client key and goes on if its last activity is less than 1200 seconds ago.
// Each touch restarts that span: 1199 seconds continue the session, while exactly 1200 more begin
// a new one, placed first in the list.
TEST_F(ActivityLog, SessionsContinueForLessThan1200Seconds)
{
    MCPClient upper{QStringLiteral("Acme Agent"), QStringLiteral("1"), {}, MCPClient::Transport::Http};
    MCPClient lower{QStringLiteral("acme agent"), QStringLiteral("1"), {}, MCPClient::Transport::Http};

    const QUuid first = log->touchSession(upper);
    now = now.addSecs(1199);
    EXPECT_EQ(log->touchSession(lower), first); // one key, the new display name taken over
    ASSERT_EQ(log->sessions().size(), 1);
    EXPECT_EQ(log->sessions().first().eventCount, 2);
    EXPECT_EQ(log->sessions().first().clientName, QStringLiteral("acme agent"));
    EXPECT_EQ(log->sessions().first().lastActivity, now);
    EXPECT_EQ(log->sessions().first().transport, QStringLiteral("http"));

    now = now.addSecs(1200);
    const QUuid second = log->touchSession(upper);
    EXPECT_NE(second, first);
    ASSERT_EQ(log->sessions().size(), 2);
    EXPECT_EQ(log->sessions().first().id, second);
    EXPECT_EQ(log->sessions().first().eventCount, 1);
    EXPECT_EQ(log->sessions().first().startedAt, now);

    // Without an identity the key is the lower-cased name.
    const QUuid cursor = log->touchSession(MCPClient{QStringLiteral("Cursor"), {}, {}, MCPClient::Transport::Stdio});
    EXPECT_EQ(log->touchSession(MCPClient{QStringLiteral("cursor"), {}, {}, MCPClient::Transport::Stdio}), cursor);
    EXPECT_EQ(log->sessions().first().eventCount, 2);

    // Same name as the client of second, but with an identity, which becomes the key in place of
    // the name and so opens a separate session.
    MCPClient identified{QStringLiteral("Acme Agent"), {}, QStringLiteral("/usr/bin/acme"), MCPClient::Transport::Cli};
    EXPECT_NE(log->touchSession(identified), second);
    EXPECT_EQ(log->sessions().first().clientKey, QStringLiteral("/usr/bin/acme"));
}

// Both times are measured from the one touch: at 119 seconds the client is still live, at exactly
// 120 pruning removes it.
TEST_F(ActivityLog, LiveClientsLeaveAt120Seconds)
{
    const QDateTime start = now;
    log->touchSession(MCPClient{QStringLiteral("Acme Agent"), {}, {}, MCPClient::Transport::Stdio});
    ASSERT_TRUE(log->liveClients().contains(QStringLiteral("acme agent")));
    now = start.addSecs(119);
    log->pruneLiveClients();
    EXPECT_TRUE(log->liveClients().contains(QStringLiteral("acme agent")));
    now = start.addSecs(120);
    log->pruneLiveClients();
    EXPECT_TRUE(log->liveClients().isEmpty());
}

// All three events fall on the same UTC day, so counting by UTC would give 3 instead of 2. For
// tokens, the 8 characters of one client make 2; including the copy under the key "other" would
// make 4.
TEST_F(ActivityLog, TodayIsTheLocalDay)
{
    now = local(3, 20, 0, 30); // 23:30 UTC the day before
    log->append(event(local(3, 19, 23, 59)));
    ActivityEvent today = event(local(3, 20, 0, 10));
    today.output = QStringLiteral("12345678");
    log->append(today);
    ActivityEvent other = today;
    other.id = QUuid::createUuid();
    other.clientKey = QStringLiteral("other");
    log->append(other);
    EXPECT_EQ(log->todayEvents().size(), 2);
    EXPECT_EQ(log->tokensToday(QStringLiteral("claude-code")), 2);
}
