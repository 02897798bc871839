#pragma once

#include <QString>
#include <QUuid>

namespace tmk {

// What running tools need of the activity log: live output added to a running call's event.
class ActivityFrames {
public:
    virtual ~ActivityFrames() = default;

    // Appends the chunk to the output of the live event with that id, timed from its start; an
    // unknown id is ignored. Main thread.
    virtual void appendFrame(const QString& chunk, const QUuid& eventID) = 0;

    // Drops every frame.
    static ActivityFrames& none();

    // The log that streamOutputToActivityLog hands frames to; none() until the app sets one.
    // Set on the main thread; the frames it receives are delivered there.
    static void setShared(ActivityFrames* frames);
    static ActivityFrames& shared();
};

// Hands one piece of a running call's live output to the activity log. Callable from any
// thread (process output arrives on pipe handlers); it only queues the append on the main
// thread and returns at once.
void streamOutputToActivityLog(const QString& chunk, const QUuid& eventID);

} // namespace tmk
