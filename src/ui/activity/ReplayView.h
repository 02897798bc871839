#pragma once

#include "activity/ActivityEvent.h"
#include "ui/activity/ReplayModel.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace tmk {

class CodeBlock;

// Plays back a call's recorded output as it arrived: the text so far, play and pause, a
// position slider, the time and a speed choice. Starts at 0, playing at 1×. Main thread.
class ReplayView : public QWidget {
    Q_OBJECT
public:
    explicit ReplayView(const ActivityEvent& event, QWidget* parent = nullptr);

    const ReplayModel& model() const { return m_model; }
    // One 50 ms step, as the view's timer takes it.
    void step();

private:
    void refresh();

    ReplayModel m_model;
    CodeBlock* m_text;
    QToolButton* m_play;
    QSlider* m_slider;
    QLabel* m_time;
    QList<QToolButton*> m_speeds;
    QTimer m_timer;
};

} // namespace tmk
