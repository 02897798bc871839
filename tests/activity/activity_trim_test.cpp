// The cap of the list in memory: only finished events are trimmed, so a call in progress is
// always found when it ends, however many others finished meanwhile.
#include "ActivityFixture.h"

using tmk::ActivityEvent;
using tmk::testing::ActivityFixture;
using Status = ActivityEvent::Status;

namespace {

class ActivityTrim : public ActivityFixture {
protected:
    void SetUp() override
    {
        ActivityFixture::SetUp();
        log = makeLog();
    }

    // Appended and finished at once, one second after the one before.
    void finishMany(int count)
    {
        for (int i = 0; i < count; ++i) {
            now = now.addSecs(1);
            const QUuid id = log->append(event(now, Status::Running));
            log->finish(id, Status::Done);
        }
    }

    qsizetype finishedInMemory() const
    {
        qsizetype n = 0;
        for (const ActivityEvent& e : log->events())
            n += tmk::isEventInProgress(e) ? 0 : 1;
        return n;
    }

    std::unique_ptr<tmk::ActivityLog> log;
};

TEST_F(ActivityTrim, CallsInProgressStayPastTheCapUntilTheyFinish)
{
    QList<QUuid> open;
    for (Status status : {Status::Waiting, Status::Running, Status::Waiting})
        open.append(log->append(event(now, status)));
    finishMany(2500);

    EXPECT_EQ(log->events().size(), 2003);
    EXPECT_EQ(finishedInMemory(), 2000);
    for (const QUuid& id : open)
        ASSERT_TRUE(log->event(id).has_value());
    // An approval turns a waiting one running in place; it is still not trimmed.
    EXPECT_TRUE(log->update(open[0], [](ActivityEvent& e) { e.status = Status::Running; }));
    finishMany(1);
    EXPECT_EQ(log->events().size(), 2003);

    QList<ActivityEvent> ended;
    log->onFinish = [&](const ActivityEvent& e) { ended.append(e); };
    for (const QUuid& id : open)
        log->finish(id, Status::Denied, std::nullopt, QStringLiteral("No answer in time, so it was not run."));
    ASSERT_EQ(ended.size(), 3);
    for (const ActivityEvent& e : ended)
        EXPECT_EQ(e.status, Status::Denied);

    // Finished now, and older than the 2000 others: they go like any finished event.
    EXPECT_EQ(log->events().size(), 2000);
    for (const QUuid& id : open)
        EXPECT_FALSE(log->event(id).has_value());

    QCoro::waitFor(log->flush());
    int denied = 0;
    for (const QString& name : dayFiles()) {
        for (const ActivityEvent& e : tmk::ActivityDayFiles::readDayFile(path(name)).events) {
            if (open.contains(e.id)) {
                EXPECT_EQ(e.status, Status::Denied);
                ++denied;
            }
        }
    }
    EXPECT_EQ(denied, 3);
}

// A call still open at the end of the list is older than the finished ones trimmed before it:
// a range query must still read those from the day files.
TEST_F(ActivityTrim, RangeQueriesBehindAnOldCallInProgressReadTheDayFiles)
{
    const QDateTime start = now;
    const QUuid open = log->append(event(now, Status::Waiting));
    finishMany(2500);
    ASSERT_EQ(log->events().last().id, open);

    const QList<ActivityEvent> found = QCoro::waitFor(log->events(start, now));
    EXPECT_EQ(found.size(), 2501);
    QSet<QUuid> ids;
    for (const ActivityEvent& e : found)
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), 2501);
    EXPECT_TRUE(ids.contains(open));
}

} // namespace
