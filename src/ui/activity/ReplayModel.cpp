/*
 * Holds a replay position in seconds, which step advances and shownText turns into the output
 * streamed up to then. It has no timer: an owner calls step while ticking is true.
 */
#include "ui/activity/ReplayModel.h"

#include "platform/TimeTexts.h"

#include <algorithm>

namespace tmk {

ReplayModel::ReplayModel(QList<ActivityEvent::Frame> frames) : m_frames(std::move(frames)) {}

// Takes the last frame's time, so frames must be in time order. The 0.1 minimum keeps the length
// above zero.
double ReplayModel::end() const
{
    return m_frames.isEmpty() ? 0.1 : std::max(0.1, m_frames.last().t);
}

QString ReplayModel::shownText() const
{
    QString text;
    for (const ActivityEvent::Frame& f : m_frames) {
        if (f.t <= m_position)
            text += f.text;
    }
    return text;
}

QString ReplayModel::timeText() const
{
    return durationText(m_position) + QStringLiteral(" / ") + durationText(end());
}

void ReplayModel::step()
{
    if (!ticking())
        return;
    // A pause cut the wait short; the loop still takes that step, then stops.
    const bool last = m_finalStep;
    m_finalStep = false;
    // 0.05 is stepMs in seconds, so speed 8 moves 0.4 a tick. The min lands exactly on the end,
    // where playing stops.
    if (m_position < end())
        m_position = std::min(m_position + m_speed * 0.05, end());
    if (last || m_position >= end())
        m_playing = false;
}

void ReplayModel::togglePlay()
{
    if (m_playing) {
        m_playing = false;
        m_finalStep = m_position < end();
        return;
    }
    if (m_position >= end())
        m_position = 0;
    m_playing = true;
    m_finalStep = false;
}

void ReplayModel::startDrag()
{
    m_playing = false;
    m_finalStep = false;
}

void ReplayModel::setPosition(double position)
{
    m_position = std::clamp(position, 0.0, end());
}

void ReplayModel::setSpeed(double speed)
{
    m_speed = speed;
}

} // namespace tmk
