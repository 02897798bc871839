#pragma once

#include "activity/ActivityEvent.h"

#include <QList>
#include <QString>

namespace tmk {

// The replay clock of a call's streamed output: position, playing and speed, stepped every
// 50 ms by its owner's ticker. Plain value logic. Main thread.
class ReplayModel {
public:
    static constexpr int stepMs = 50;

    explicit ReplayModel(QList<ActivityEvent::Frame> frames);

    double position() const { return m_position; }
    bool playing() const { return m_playing; }
    double speed() const { return m_speed; }
    // The ticker runs while this is true: playing, or the one step a pause still takes.
    bool ticking() const { return m_playing || m_finalStep; }

    double end() const;
    QString shownText() const;
    QString timeText() const;

    // One tick of the ticker.
    void step();
    // Play from a pause, or from 0 at the end; pause while playing (after one more step).
    void togglePlay();
    void startDrag();
    void setPosition(double position);
    void setSpeed(double speed);

private:
    QList<ActivityEvent::Frame> m_frames;
    double m_position = 0;
    bool m_playing = true;
    bool m_finalStep = false;
    double m_speed = 1;
};

} // namespace tmk
