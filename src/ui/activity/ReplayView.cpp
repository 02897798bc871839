/*
 * Connects a play button, a slider, speed buttons and a text block to one ReplayModel. The play
 * and slider handlers change the model and then call refresh, which rewrites the widgets from it
 * and starts or stops the timer; timer ticks take the same path through step. The slider is both
 * input and output, so refresh must tell its own writes from the user's.
 */
#include "ui/activity/ReplayView.h"

#include "ui/shell/CodeBlock.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tmk {

namespace {
// QSlider holds integers, so seconds are scaled to keep millisecond steps: 1.25 s is 1250.
constexpr int kSliderSteps = 1000; // slider units per second
}

ReplayView::ReplayView(const ActivityEvent& event, QWidget* parent) : QWidget(parent), m_model(event.frames)
{
    setObjectName(QStringLiteral("replayView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    m_text = new CodeBlock(QString(), 420, this);
    m_text->setObjectName(QStringLiteral("replayText"));
    stack->addWidget(m_text);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    m_play = new QToolButton(this);
    m_play->setObjectName(QStringLiteral("replayPlay"));
    m_play->setAutoRaise(true);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("replaySlider"));
    m_slider->setAccessibleName(QStringLiteral("Position"));
    // Set once, as the model's frames do not change after construction.
    m_slider->setRange(0, int(std::lround(m_model.end() * kSliderSteps)));
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("replayTime"));
    m_time->setFont(Theme::font(Theme::TextStyle::Caption));
    QPalette p = m_time->palette();
    p.setColor(QPalette::WindowText, Theme::current().secondary);
    m_time->setPalette(p);
    controls->addWidget(m_play);
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_time);
    auto* speeds = new QButtonGroup(this);
    auto* speedRow = new QHBoxLayout;
    speedRow->setSpacing(0);
    for (const int speed : {1, 2, 8}) {
        auto* b = new QToolButton(this);
        b->setText(QString::number(speed) + QStringLiteral("\u00d7"));
        b->setObjectName(QStringLiteral("replaySpeed%1").arg(speed));
        b->setCheckable(true);
        b->setChecked(speed == 1);
        b->setMinimumWidth(40);
        // The button's id is the speed itself, which idClicked hands straight to setSpeed. The
        // group is exclusive by default, so one speed is checked at a time; 1 matches the model's
        // starting speed.
        speeds->addButton(b, speed);
        speedRow->addWidget(b);
        m_speeds.append(b);
    }
    controls->addLayout(speedRow);
    stack->addLayout(controls);

    connect(speeds, &QButtonGroup::idClicked, this, [this](int id) { m_model.setSpeed(id); });
    connect(m_play, &QToolButton::clicked, this, [this] {
        m_model.togglePlay();
        refresh();
    });
    // Grabbing the handle pauses the replay, and it stays paused after release until play is
    // clicked.
    connect(m_slider, &QSlider::sliderPressed, this, [this] {
        m_model.startDrag();
        refresh();
    });
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Keys and clicks on the groove change the value without the handle being down. Comparing
        // in slider units keeps mere rounding from counting as a move.
        if (m_slider->isSliderDown() || std::lround(m_model.position() * kSliderSteps) != value) {
            m_model.setPosition(double(value) / kSliderSteps);
            refresh();
        }
    });
    m_timer.setInterval(ReplayModel::stepMs);
    connect(&m_timer, &QTimer::timeout, this, &ReplayView::step);
    // The model starts out playing, so this first refresh also starts the timer.
    refresh();
}

void ReplayView::step()
{
    m_model.step();
    refresh();
}

void ReplayView::refresh()
{
    m_text->setText(m_model.shownText());
    const bool playing = m_model.playing();
    m_play->setIcon(symbols::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), palette().color(QPalette::WindowText)));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setToolTip(m_play->accessibleName());
    {
        // Without the blocker, writing the position back would emit valueChanged and re-enter the
        // handler above.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(int(std::lround(m_model.position() * kSliderSteps)));
    }
    m_time->setText(m_model.timeText());
    // The ticker runs only while the clock moves.
    if (m_model.ticking() && !m_timer.isActive())
        m_timer.start();
    else if (!m_model.ticking())
        m_timer.stop();
}

} // namespace tmk
