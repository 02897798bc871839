/*
 * Runs the start-up callbacks in order inside one coroutine and holds outside requests back with a
 * few flags. Links become closures in m_queued, drained by launch() once m_launched is set and by
 * handOver() itself from then on. An early quit is only remembered in m_quitAsked, and launch()
 * acts on it last, after the links queued before it.
 */
#include "app/AppLaunch.h"

#include "platform/Threads.h"
#include "platform/UserDefaults.h"

namespace tmk {

namespace {

void run(const std::function<void()>& step)
{
    if (step)
        step();
}

} // namespace

AppLaunch::AppLaunch(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

void AppLaunch::start()
{
    if (m_started)
        return;
    m_started = true;
    // The object goes in as a parameter, not a capture: parameters are copied into the coroutine
    // frame, while this temporary lambda is gone once the statement ends, possibly with launch()
    // still suspended.
    [](AppLaunch* self) -> Detached { co_await self->launch(); }(this);
}

QCoro::Task<> AppLaunch::launch()
{
    run(m_options.presence);
    run(m_options.statusItem);
    run(m_options.store);
    if (m_options.undoLoad)
        co_await m_options.undoLoad();
    run(m_options.service);
    run(m_options.approvalAlerts);
    run(m_options.phoneRelay);
    run(m_options.updater);
    run(m_options.welcome);
    m_launched = true;
    Q_EMIT launched();
    runQueued();
    if (m_quitAsked)
        runQuit();
}

void AppLaunch::runQueued()
{
    // Each closure leaves the list before it runs, so one that calls handOver() again cannot run
    // twice. A closure that quits stops the loop.
    while (!m_queued.isEmpty() && !m_quitting)
        m_queued.takeFirst()();
}

void AppLaunch::openUrls(const QStringList& urls)
{
    handOver(urls, false);
}

void AppLaunch::handOver(const QStringList& urls, bool activate)
{
    if (m_quitting || m_quitAsked)
        return;
    m_queued.append([this, urls, activate] {
        for (const QString& url : urls)
            if (m_options.openUrl)
                m_options.openUrl(url);
        if (activate && m_options.reopen)
            m_options.reopen();
    });
    if (m_launched)
        runQueued();
}

void AppLaunch::requestQuit()
{
    if (m_quitting)
        return;
    if (!m_launched) {
        m_quitAsked = true;
        return;
    }
    runQuit();
}

void AppLaunch::runQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    m_queued.clear();
    if (!m_options.quitSequence)
        return;
    [](AppLaunch* self) -> Detached { co_await self->m_options.quitSequence(); }(this);
}

void welcomeStep(const UserDefaults& defaults, bool windowsShown, const std::function<void()>& show)
{
    if (!windowsShown)
        return;
    // A missing key counts as false, so a first run shows the window.
    if (defaults.boolValue(QStringLiteral("onboarded")).value_or(false))
        return;
    if (show)
        show();
}

} // namespace tmk
