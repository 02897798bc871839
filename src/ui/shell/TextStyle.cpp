/*
 * Builds plain-text labels and keeps the secondary and tertiary ones in their tone. styleLabel
 * attaches a ToneKeeper, which colours the label at once and again, as an event filter, when its
 * palette or parent changes.
 */
#include "ui/shell/TextStyle.h"

#include <QEvent>

namespace tmk {

namespace {

QColor toneColour(const QPalette& palette, Tone tone)
{
    const Theme theme = Theme::fromPalette(palette);
    switch (tone) {
    case Tone::Primary: return theme.primary;
    case Tone::Secondary: return theme.secondary;
    case Tone::Tertiary: return theme.tertiary;
    }
    return theme.primary;
}

// Recolours its label when the palette changes, from the palette's own window text.
class ToneKeeper : public QObject {
public:
    ToneKeeper(QLabel* label, Tone tone) : QObject(label), m_tone(tone) { apply(label); }
    Tone tone() const { return m_tone; }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The setPalette call in apply sends PaletteChange back to this filter, and m_applying
        // stops that from recursing. ParentChange counts too because the colour is taken from the
        // parent's palette.
        if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && !m_applying)
            apply(static_cast<QLabel*>(watched));
        return false;
    }

private:
    void apply(QLabel* label)
    {
        m_applying = true;
        QPalette palette = label->palette();
        // The window text of the parent's palette: the label's own was overwritten below.
        const QPalette source = label->parentWidget() ? label->parentWidget()->palette() : QPalette();
        palette.setColor(QPalette::WindowText, toneColour(source, m_tone));
        label->setPalette(palette);
        m_applying = false;
    }
    Tone m_tone;
    bool m_applying = false;
};

} // namespace

void styleLabel(QLabel* label, Tone tone)
{
    // Primary labels get no keeper and go on following the palette they inherit.
    if (tone == Tone::Primary)
        return;
    // The label is the keeper's parent, so the filter lives exactly as long as it is needed.
    label->installEventFilter(new ToneKeeper(label, tone));
}

QLabel* makeLabel(const QString& text, Theme::TextStyle style, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(style));
    styleLabel(label, tone);
    return label;
}

} // namespace tmk
