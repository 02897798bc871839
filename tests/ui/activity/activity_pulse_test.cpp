// The live pulse over a real log: the state, the connected names, the minute buckets and their
// tooltips.
#include "activity/ActivityFixture.h"
#include "ui/activity/ActivityPulse.h"
#include "ui/activity/PulseBars.h"
#include "ui/shell/Theme.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using Status = ActivityEvent::Status;

class PulseTest : public testing::ActivityFixture {
protected:
    void SetUp() override
    {
        // makeLog() belongs to the base fixture, so the base is set up first.
        ActivityFixture::SetUp();
        log = makeLog();
    }
    Calendar calendar() const { return {zone, QLocale(QLocale::English, QLocale::UnitedStates)}; }
    // Works the state out anew from the log at every call, so a test can change the log and ask
    // again. A state kept in a variable does not follow.
    ActivityPulse::State state() const { return ActivityPulse::stateOf(*log, now, calendar()); }

    // Registers a session for the app without logging a call. The identity is the key that
    // sessions are matched by; the name is what the user reads.
    void connect(const QString& key, const QString& name)
    {
        MCPClient client;
        client.name = name;
        client.identity = key;
        log->touchSession(client);
    }

    std::unique_ptr<ActivityLog> log;
};

TEST_F(PulseTest, WorkingLiveAndQuiet)
{
    ActivityPulse::State s = state();
    EXPECT_EQ(s.title, "Quiet");
    EXPECT_EQ(s.detail, "Waiting for the first call");
    EXPECT_FALSE(s.live);

    ActivityEvent old = event(now.addSecs(-300), Status::Done);
    log->append(old);
    EXPECT_EQ(state().detail, "Last call 5m ago");

    // A call in progress outranks the finished one before it: the title turns to Working and the
    // detail counts instead of giving an age.
    const QUuid a = log->append(event(now.addSecs(-3), Status::Running));
    EXPECT_EQ(state().title, "Working");
    EXPECT_EQ(state().detail, "1 call in progress");
    EXPECT_EQ(state().tint, Theme::accent());
    // In progress counts all of memory, not just today.
    log->append(event(now.addDays(-2), Status::Waiting));
    EXPECT_EQ(state().detail, "2 calls in progress");
    log->finish(a, Status::Done);

    // Connected names need a session of that key; sorted, named by the first session.
    QMap<QString, QDateTime> live = {{"zed", now}, {"cursor", now}, {"ghost", now}};
    QList<ActivitySession> sessions;
    for (const auto& [key, name] : {std::pair{"zed", "Zed"}, {"cursor", "Cursor"}, {"zed", "Zed old"}}) {
        ActivitySession session;
        session.clientKey = key;
        session.clientName = name;
        sessions.append(session);
    }
    EXPECT_EQ(ActivityPulse::connectedNames(live, sessions), QStringList({"Cursor", "Zed"}));
}

TEST_F(PulseTest, MinuteBucketsAndTooltips)
{
    struct Row {
        int secondsAgo;
        Status status;
        Risk risk;
        int bucket; // -1: not counted
        const char* kind;
    };
    // Buckets count whole minutes from one hour before now, so 59 is the current minute. 90 s ago
    // is 3510 s into the hour, and 3510 / 60 gives 58. Exactly 3600 s ago is still bucket 0; 3660
    // s ago is outside. A start 120 s in the future would be 62 and is held to 59. A failed or
    // denied call is a problem whatever its risk; otherwise a write is a change.
    const Row rows[] = {
        {3600, Status::Done, Risk::Read, 0, "reads"},       {3660, Status::Done, Risk::Read, -1, ""},
        {30, Status::Failed, Risk::Write, 59, "problems"},   {90, Status::Waiting, Risk::Read, 58, "reads"},
        {-120, Status::Done, Risk::Write, 59, "changes"},    {125, Status::Denied, Risk::Read, 57, "problems"},
    };
    for (const Row& row : rows) {
        ActivityEvent e = event(now.addSecs(-row.secondsAgo), row.status);
        e.risk = row.risk;
        const QList<PulseBars::Bucket> buckets = PulseBars::bucketsOf({e}, now, 60);
        ASSERT_EQ(buckets.size(), 60);
        // Adding up all buckets shows that the call landed nowhere else as well.
        int total = 0;
        for (const auto& b : buckets)
            total += b.total();
        if (row.bucket < 0) {
            EXPECT_EQ(total, 0) << row.secondsAgo;
            continue;
        }
        const PulseBars::Bucket& b = buckets[row.bucket];
        EXPECT_EQ(b.total(), 1) << row.secondsAgo;
        EXPECT_EQ(QString(row.kind) == "reads" ? b.reads : QString(row.kind) == "changes" ? b.changes : b.problems, 1) << row.secondsAgo;
    }
    // The scale is at least 3, so a single call in a quiet hour does not fill the full height.
    EXPECT_EQ(PulseBars::scale(QList<PulseBars::Bucket>(60)), 3);
    EXPECT_EQ(PulseBars::scale({{6, 0, 0}}), 6);
    EXPECT_EQ(PulseBars::tooltip({}, 0), "This minute: no calls");
    // A bucket lists reads, changes and problems in that order. The tooltip gives their sum, 1 + 1
    // = 2 calls, and then names the changes and problems that are not zero.
    EXPECT_EQ(PulseBars::tooltip({1, 1, 0}, 3), "3 min ago: 2 calls, 1 change");
    EXPECT_EQ(PulseBars::tooltip({0, 0, 1}, 1), "1 min ago: 1 call, 1 problem");
}

TEST_F(PulseTest, CardCountsToday)
{
    // Yesterday's failure must not reach today's counts: the problem count below stays 0.
    ActivityEvent yesterday = event(now.addDays(-1), Status::Failed);
    log->append(yesterday);
    ActivityEvent write = event(now.addSecs(-60), Status::Done);
    write.risk = Risk::Write;
    write.endedAt = write.startedAt.addSecs(2);
    log->append(write);
    // The card gets the clock as a function, so it reads the fixture's now whenever it needs the
    // time. It holds a plain pointer to the log, which the fixture keeps alive longer than this
    // local.
    ActivityPulse pulse({log.get(), [this] { return now; }, calendar(), false});
    EXPECT_EQ(pulse.findChild<QLabel*>("pulseTitle")->text(), "QUIET");
    // The four figures are calls, changes, problems and the mean duration, which is 2 s from the
    // one finished write.
    EXPECT_EQ(pulse.findChild<QLabel*>("pulseCount0")->text(), "1");
    EXPECT_EQ(pulse.findChild<QLabel*>("pulseCount1")->text(), "1");
    EXPECT_EQ(pulse.findChild<QLabel*>("pulseCount2")->text(), "0");
    EXPECT_EQ(pulse.findChild<QLabel*>("pulseCount3")->text(), "2.0 s");
    // No refresh() in between: the card follows the log by itself, within the append.
    log->append(event(now, Status::Failed));
    EXPECT_EQ(pulse.findChild<QLabel*>("pulseCount2")->text(), "1");
    EXPECT_EQ(pulse.findChild<QLabel*>("pulseMark2")->palette().color(QPalette::WindowText), Theme::red());

    for (const auto& [key, name] : {std::pair{"a", "Aider"}, {"b", "Bolt"}, {"c", "Cursor"}, {"d", "Dart"}, {"e", "Emacs"}})
        connect(key, name);
    pulse.refresh();
    QStringList tips;
    for (QWidget* mark : pulse.findChildren<QWidget*>("connectedMark"))
        tips.append(mark->toolTip());
    // Five apps are connected, but the card shows at most four marks.
    EXPECT_EQ(tips.size(), 4);
}

} // namespace
} // namespace tmk
