/*
 * Builds the small widgets the welcome pages are made of, from scaled fonts and symbol labels up
 * to headers, feature rows and note lines. The larger pieces are put together from the smaller
 * ones, so a change in wrappedText, setSymbol or sizedFont shows in the pieces built on them.
 * Widgets created here have no parent until the caller puts them in a layout. Object names on the
 * inner labels let callers find a text again and change it later.
 */
#include "ui/shell/WelcomePieces.h"

#include "ui/shell/IconTile.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tmk::welcome {

namespace {

// The step number in white on a 28 × 28 indigo circle.
class StepNumber : public QWidget {
public:
    // The body reads m_number because the parameter has been moved from. The number is painted,
    // not held in a label, so the accessible name is what makes it readable to a screen reader.
    explicit StepNumber(QString number) : m_number(std::move(number))
    {
        setObjectName(QStringLiteral("stepNumber"));
        setFixedSize(28, 28);
        setAccessibleName(m_number);
    }
    QString number() const { return m_number; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::indigo());
        painter.drawEllipse(QRectF(rect()));
        // The circle was drawn without a pen to have no outline; text needs one, so it is set
        // again here.
        painter.setPen(Qt::white);
        painter.setFont(sizedFont(14, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

// The layout is installed on the holder, so widgets added to it become the holder's children.
QHBoxLayout* row(QWidget* holder, int spacing, Qt::Alignment alignment)
{
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    return layout;
}

} // namespace

// The size given holds for a Body text of 13 pixels and scales with it: with Body at 16, 20
// becomes 24.6 and is rounded to 25.
QFont sizedFont(int pixels, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    const double scale = Theme::pixelSize(Theme::TextStyle::Body) / 13.0;
    // At least 1, since Qt rejects a pixel size of 0 or less.
    font.setPixelSize(qMax(1, qRound(pixels * scale)));
    font.setWeight(weight);
    return font;
}

void makeProminent(QPushButton* button)
{
    // The colors are written into the style sheet as fixed values, so a later change of accent
    // needs another call.
    const QColor accent = Theme::accent();
    // Rules of equal weight are settled by order: pressed comes after hover because a pressed
    // button is usually hovered too. The focus rule sets only the border and so combines with
    // either background.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 5px 14px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:pressed { background: %3; }"
                                         "QPushButton:focus { border: 2px solid %4; }")
                              .arg(accent.name(), accent.lighter(110).name(), accent.darker(115).name(),
                                   accent.lighter(150).name()));
}

QLabel* wrappedText(const QString& text, Theme::TextStyle style, Tone tone)
{
    QLabel* label = makeLabel(text, style, tone);
    label->setWordWrap(true);
    // Top alignment keeps the first line level with a symbol beside it when the label gets more
    // height than its text needs.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Also used to change an existing label. Symbol and color are kept as properties because they
// can't be read back from the pixmap.
void setSymbol(QLabel* label, const QString& symbol, const QColor& color, int size)
{
    label->setPixmap(symbols::icon(symbol, color).pixmap(size, size));
    label->setProperty("symbol", symbol);
    label->setProperty("symbolColor", color);
}

// The width is fixed apart from the symbol's size, so texts beside a column of symbols start at
// the same place. Callers may replace the top alignment, as the pages do to center a symbol in its
// row.
QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, int width)
{
    auto* label = new QLabel;
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setSymbol(label, symbol, color, size);
    return label;
}

QWidget* stepHeader(const QString& number, const QString& title)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("stepHeader"));
    QHBoxLayout* layout = row(header, 12, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(new StepNumber(number));
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("stepTitle"));
    // Keeps Qt from detecting markup in the title and rendering it as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setFont(sizedFont(20, QFont::Bold));
    styleLabel(text, Tone::Primary);
    layout->addWidget(text, 1);
    return header;
}

QWidget* titleBlock(const QString& title, const QString& text, Theme::TextStyle style)
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel* heading = wrappedText(title, Theme::TextStyle::Headline, Tone::Primary);
    heading->setObjectName(QStringLiteral("blockTitle"));
    QLabel* body = wrappedText(text, style, Tone::Secondary);
    // The connection page looks the label up by this name to change its text.
    body->setObjectName(QStringLiteral("blockText"));
    layout->addWidget(heading);
    layout->addWidget(body);
    return block;
}

QWidget* featureRow(const QString& symbol, const QString& title, const QString& text)
{
    auto* feature = new QWidget;
    feature->setObjectName(QStringLiteral("featureRow"));
    QHBoxLayout* layout = row(feature, 12, Qt::AlignTop);
    layout->addWidget(new IconTile(symbol, Theme::indigo(), 30), 0, Qt::AlignTop);
    // The stretch of 1 gives the text all the width the icon leaves, which is what it wraps to.
    layout->addWidget(titleBlock(title, text, Theme::TextStyle::Callout), 1);
    return feature;
}

// The text may be empty at first and be set later through the inner label.
QWidget* noteLine(const QString& symbol, const QColor& color, const QString& text)
{
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("noteLine"));
    QHBoxLayout* layout = row(note, 10, Qt::AlignTop);
    layout->addWidget(symbolLabel(symbol, color, 16, 18), 0, Qt::AlignTop);
    QLabel* label = wrappedText(text, Theme::TextStyle::Callout, Tone::Secondary);
    label->setObjectName(QStringLiteral("noteText"));
    layout->addWidget(label, 1);
    return note;
}

} // namespace tmk::welcome
