// Scenes of the shell: the theme, the symbols and the shared components.
#include "Scenes.h"

#include "ui/shell/Card.h"
#include "ui/shell/CodeBlock.h"
#include "ui/shell/DiffView.h"
#include "ui/shell/EmptyStateView.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/InfoRow.h"
#include "ui/shell/MiniTable.h"
#include "ui/shell/RiskBadge.h"
#include "ui/shell/ScreenHeader.h"
#include "ui/shell/SectionLabel.h"
#include "ui/shell/StatTile.h"
#include "ui/shell/StatusDot.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Tag.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk {
namespace {

// A screen's background, padded as screens are.
QWidget* screen(int width)
{
    // Has no parent, so whoever receives the finished page owns it.
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    // Fixes the width alone; the height follows from the layout when the renderer calls
    // adjustSize().
    page->setFixedWidth(width);
    return page;
}

// Installs the layout on the page, so widgets added to it become the page's children and are
// deleted with it. Call it once for each page, since a widget holds a single top-level layout.
QVBoxLayout* column(QWidget* page, int spacing = 14)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(Theme::screenPadding, Theme::screenPadding, Theme::screenPadding, Theme::screenPadding);
    layout->setSpacing(spacing);
    return layout;
}

// A colour swatch with its name below.
class Swatch : public QWidget {
public:
    // The size has to fit what paintEvent() draws: a block 80 wide with 8 free on either side
    // makes 96, and the name's box ends at 54 + 20 = 74, inside the height of 78.
    Swatch(QString name, QColor color) : m_name(std::move(name)), m_color(color) { setFixedSize(96, 78); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the block would get an outline in the painter's default pen; the name needs
        // a pen again, so one is set before the text is drawn.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(8, 0, 80, 50), 10, 10);
        // Taken from the palette at paint time, so the name stays readable on both the light and
        // the dark page.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(Theme::font(Theme::TextStyle::Caption));
        painter.drawText(QRect(0, 54, width(), 20), Qt::AlignHCenter, m_name);
    }

private:
    QString m_name;
    QColor m_color;
};

// Puts the shared components on one page with sample data, several of them chosen for awkward
// input such as uneven table rows. Each component is created without a parent and gets one when
// its layout is attached to the page.
const screens::Register components(QStringLiteral("components"), [] {
    QWidget* page = screen(760);
    QVBoxLayout* layout = column(page);
    auto* trailing = new QPushButton(QStringLiteral("New Connection\u2026"));
    layout->addWidget(new ScreenHeader(QStringLiteral("Components"), QStringLiteral("Every screen draws with these."), trailing));
    layout->addWidget(new SectionLabel(QStringLiteral("Tiles, pills, badges and tags")));
    // Has no parent yet: the row and the widgets in it pass to the page at addLayout() below, and
    // without that call they would neither show nor be deleted.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new IconTile(QStringLiteral("powerplug.portrait.fill"), Theme::accent(), 34));
    row->addWidget(new IconTile(QStringLiteral("exclamationmark.shield.fill"), Theme::amber(), 34));
    row->addWidget(new IconTile(QStringLiteral("bolt.shield.fill"), Theme::violet(), 34));
    // Runs over the shared list, so a tier added to it appears here by itself; the risks below are
    // listed by hand and would need an edit.
    for (Tier tier : allTiers)
        row->addWidget(new TierPill(tier), 0, Qt::AlignVCenter);
    for (Risk risk : {Risk::Read, Risk::Write, Risk::Destructive})
        row->addWidget(new RiskBadge(risk), 0, Qt::AlignVCenter);
    row->addWidget(new Tag(QStringLiteral("replica"), colorForName(QStringLiteral("teal"))), 0, Qt::AlignVCenter);
    row->addWidget(new StatusDot(Theme::green(), false), 0, Qt::AlignVCenter);
    // Takes up the spare width, so the tiles and pills stay together on the left instead of
    // spreading over the row.
    row->addStretch();
    layout->addLayout(row);
    auto* stats = new QHBoxLayout;
    stats->addWidget(new StatTile(QStringLiteral("128"), QStringLiteral("Calls today"), QStringLiteral("powerplug.portrait.fill"), Theme::accent()));
    stats->addWidget(new StatTile(QStringLiteral("3"), QStringLiteral("Waiting"), QStringLiteral("exclamationmark.shield.fill"), Theme::amber()));
    stats->addWidget(new StatTile(QStringLiteral("1.2 s"), QStringLiteral("Average call"), QStringLiteral("eye"), Theme::sky()));
    layout->addLayout(stats);
    auto* info = new Card(16);
    auto* infoColumn = new QVBoxLayout;
    infoColumn->addWidget(new InfoRow(QStringLiteral("Connection"), QStringLiteral("Prod DB")));
    infoColumn->addWidget(new InfoRow(QStringLiteral("AI app"), QStringLiteral("/usr/bin/node /opt/agent/index.js")));
    infoColumn->addWidget(new InfoRow(QStringLiteral("Duration"), QStringLiteral("12.3 s")));
    // The column reaches the page in two steps: it becomes the card's content here, and the card
    // joins the page's layout next.
    info->setContentLayout(infoColumn);
    layout->addWidget(info);
    layout->addWidget(new SectionLabel(QStringLiteral("Code, table and diff")));
    layout->addWidget(new CodeBlock(QStringLiteral("SELECT id, name\n  FROM customers\n WHERE created_at > now() - interval '1 day';"), 160));
    // Three headings over rows of three, two and four cells: the second row lacks its email, and
    // the third has a name too long for its cell and a fourth cell with no heading.
    layout->addWidget(new MiniTable({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("email")},
                                    {{QStringLiteral("1"), QStringLiteral("Ada"), QStringLiteral("ada@example.com")},
                                     {QStringLiteral("2"), QStringLiteral("Grace")},
                                     {QStringLiteral("3"), QStringLiteral("A name far too long to fit in the cell of a small table, cut"),
                                      QStringLiteral("x@example.com"), QStringLiteral("extra")}}));
    // Covers the three cases of a line diff: the host line changes, the port and user lines stay,
    // and the ssl line is new.
    layout->addWidget(new DiffView(QStringLiteral("host = db1\nport = 5432\nuser = app"),
                                   QStringLiteral("host = db2\nport = 5432\nuser = app\nssl = on"), 200));
    auto* empty = new Card(20);
    auto* emptyColumn = new QVBoxLayout;
    // The empty function stands for the button's action, so the button is drawn but pressing it
    // does nothing.
    emptyColumn->addWidget(new EmptyStateView(QStringLiteral("powerplug.portrait.fill"), QStringLiteral("No connections yet"),
                                              QStringLiteral("Save a server, database or bucket once; AI apps then use it without seeing its password."),
                                              QStringLiteral("Add Connection"), [] {}));
    empty->setContentLayout(emptyColumn);
    layout->addWidget(empty);
    return page;
});

const screens::Register themeColours(QStringLiteral("theme-colours"), [] {
    QWidget* page = screen(660);
    QVBoxLayout* layout = column(page);
    layout->addWidget(new SectionLabel(QStringLiteral("Theme colours")));
    auto* fixed = new QGridLayout;
    // The colours are fetched while the scene is built, after the renderer has set the palette,
    // and not once when the scene is registered.
    const QList<std::pair<QString, QColor>> themeColours{
        {QStringLiteral("accent"), Theme::accent()}, {QStringLiteral("violet"), Theme::violet()}, {QStringLiteral("green"), Theme::green()},
        {QStringLiteral("amber"), Theme::amber()},   {QStringLiteral("red"), Theme::red()},       {QStringLiteral("sky"), Theme::sky()},
    };
    // Six colours in a single row, with the index as the column.
    for (int i = 0; i < themeColours.size(); ++i)
        fixed->addWidget(new Swatch(themeColours[i].first, themeColours[i].second), 0, i);
    layout->addLayout(fixed);
    layout->addWidget(new SectionLabel(QStringLiteral("Named colours")));
    auto* named = new QGridLayout;
    const QStringList names{"red", "orange", "blue", "indigo", "teal", "mint", "cyan", "purple", "pink", "brown", "gray"};
    // Wraps after six columns: "mint" at index 5 ends the first row, "cyan" at 6 starts the
    // second, and "gray" at 10 lands in row 1, column 4.
    for (int i = 0; i < names.size(); ++i)
        named->addWidget(new Swatch(names[i], colorForName(names[i])), i / 6, i % 6);
    layout->addLayout(named);
    layout->addWidget(new SectionLabel(QStringLiteral("Text tones and styles")));
    // This label and the next pass no tone and so show the default; the two after them name
    // theirs.
    layout->addWidget(makeLabel(QStringLiteral("Large title"), Theme::TextStyle::LargeTitle));
    layout->addWidget(makeLabel(QStringLiteral("Headline in the primary tone"), Theme::TextStyle::Headline));
    layout->addWidget(makeLabel(QStringLiteral("Callout in the secondary tone"), Theme::TextStyle::Callout, Tone::Secondary));
    layout->addWidget(makeLabel(QStringLiteral("Caption in the tertiary tone"), Theme::TextStyle::Caption, Tone::Tertiary));
    // Built by hand because monoCaption() gives a font to set on the label, whereas makeLabel()
    // takes a text style.
    auto* mono = new QLabel(QStringLiteral("monoCaption: SELECT 1;"));
    mono->setFont(Theme::monoCaption());
    layout->addWidget(mono);
    return page;
});

const screens::Register themeCards(QStringLiteral("theme-cards"), [] {
    QWidget* page = screen(560);
    QVBoxLayout* layout = column(page);
    // One card for each padding, smallest first and otherwise alike, so a difference in border,
    // fill or radius between them stands out.
    for (const int padding : {6, 14, 16, 20}) {
        auto* card = new Card(padding);
        auto* inside = new QVBoxLayout;
        inside->addWidget(makeLabel(QStringLiteral("Card with padding %1").arg(padding), Theme::TextStyle::Headline));
        inside->addWidget(makeLabel(QStringLiteral("Same radius, fill and hairline border; only the margins differ."),
                                    Theme::TextStyle::Callout, Tone::Secondary));
        card->setContentLayout(inside);
        layout->addWidget(card);
    }
    return page;
});

const screens::Register symbolsScene(QStringLiteral("symbols"), [] {
    QWidget* page = screen(560);
    QVBoxLayout* layout = column(page, 8);
    layout->addWidget(new SectionLabel(QStringLiteral("Symbols: theme icon or drawn")));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    // The list comes from the symbols module itself, so a new symbol gets its row without an edit
    // here, and the page grows taller with it.
    const QStringList names = symbols::known();
    for (int i = 0; i < names.size(); ++i) {
        auto* icon = new QLabel;
        // The left icon takes the page's text colour and the right one the accent colour, which
        // keeps the two apart when both show the same shape.
        icon->setPixmap(symbols::icon(names[i], page->palette().color(QPalette::WindowText)).pixmap(22, 22));
        auto* drawn = new QLabel;
        // Asks for the drawn version directly, so it can be compared with whatever icon() chose
        // for the same name, at the same 22 pixels.
        drawn->setPixmap(symbols::drawn(names[i], Theme::accent(), 22));
        grid->addWidget(icon, i, 0);
        grid->addWidget(drawn, i, 1);
        // Shows the symbol's own name and the theme name it maps to, which tells where to look
        // when the left icon is wrong.
        grid->addWidget(makeLabel(names[i] + QStringLiteral("  \u2192  ") + symbols::themeName(names[i]), Theme::TextStyle::Callout), i, 2);
    }
    layout->addLayout(grid);
    return page;
});

} // namespace
} // namespace tmk
