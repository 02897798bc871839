/*
 * Routes live tool output from any thread to the activity log on the main thread, through one
 * process-wide pointer that falls back to a sink dropping everything.
 */
#include "tools/ActivityFrames.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace tmk {

namespace {

// Not owned; null stands for none().
std::atomic<ActivityFrames*> sharedFrames{nullptr};

} // namespace

ActivityFrames& ActivityFrames::none()
{
    struct None final : ActivityFrames {
        void appendFrame(const QString&, const QUuid&) override {}
    };
    static None instance;
    return instance;
}

void ActivityFrames::setShared(ActivityFrames* frames)
{
    // Release here pairs with the acquire in shared(), so a thread that sees the pointer also sees
    // the object behind it.
    sharedFrames.store(frames, std::memory_order_release);
}

ActivityFrames& ActivityFrames::shared()
{
    ActivityFrames* frames = sharedFrames.load(std::memory_order_acquire);
    return frames ? *frames : none();
}

void streamOutputToActivityLog(const QString& chunk, const QUuid& eventID)
{
    // Without an application object there is no event loop to queue on, so the chunk is dropped.
    // The log is looked up when the queued call runs, not when it is queued.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued even on the main thread: the caller never waits for the log.
    QMetaObject::invokeMethod(
        app, [chunk, eventID] { ActivityFrames::shared().appendFrame(chunk, eventID); }, Qt::QueuedConnection);
}

} // namespace tmk
