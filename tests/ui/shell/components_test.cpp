/*
 * Builds the small display widgets one by one, with no store behind them, and checks the words,
 * colours, sizes and layout they end up with. Tests that measure a layout show the widget and run
 * the events first, since sizes are not final before that. The diff is tested twice: as a plain
 * function over short texts, and through its view, where large inputs are computed on the thread
 * pool and the result arrives with a later event.
 */
#include "ui/shell/CodeBlock.h"
#include "ui/shell/DiffLines.h"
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
#include "ui/shell/Tag.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tmk {
namespace {

TEST(Components, PillsBadgesAndLabelsShowTheirWords)
{
    SectionLabel label("Recent activity");
    EXPECT_EQ(label.text(), "RECENT ACTIVITY");
    // Not by the locale: a Turkish-style dotted i stays the plain capital.
    EXPECT_EQ(SectionLabel("waiting for you").text(), "WAITING FOR YOU");

    TierPill staging(Tier::Staging);
    EXPECT_EQ(staging.text(), "STAGING");
    EXPECT_EQ(staging.color(), Theme::amber());
    // The fill is see-through, so its opacity is checked. The tolerance allows for QColor storing
    // its channels as rounded integers.
    EXPECT_NEAR(staging.fill().alphaF(), 0.14, 0.01);
    EXPECT_EQ(TierPill(Tier::Dev).text(), "DEV");
    EXPECT_EQ(TierPill(Tier::Prod).color(), Theme::red());

    RiskBadge write(Risk::Write);
    EXPECT_EQ(write.text(), "Change");
    EXPECT_EQ(write.symbol(), "pencil");
    EXPECT_EQ(write.color(), Theme::amber());
    EXPECT_EQ(RiskBadge(Risk::Read).symbol(), "eye");
    EXPECT_EQ(RiskBadge(Risk::Destructive).text(), "Destructive");

    Tag tag("beta", Theme::sky());
    EXPECT_NEAR(tag.fill().alphaF(), 0.12, 0.01);
}

TEST(Components, IconTileGeometry)
{
    // Both measures scale with the tile: the corner is 0.28 of the side and the symbol 0.46. For
    // 54 that gives 15.12 and 24.84, for 34 it gives 9.52 and 15.64.
    EXPECT_NEAR(IconTile::cornerRadius(54), 15.12, 1e-9);
    EXPECT_NEAR(IconTile::symbolSize(54), 24.84, 1e-9);
    EXPECT_NEAR(IconTile::cornerRadius(34), 9.52, 1e-9);
    EXPECT_NEAR(IconTile::symbolSize(34), 15.64, 1e-9);
    IconTile tile("eye", Theme::sky(), 34);
    EXPECT_EQ(tile.width(), 34);
}

TEST(Components, EmptyStateButtonNeedsBothTitleAndAction)
{
    int pressed = 0;
    struct Row {
        std::optional<QString> title;
        bool withAction;
        bool button;
    };
    // A title without an action, or an action without a title, must give no button at all, not a
    // dead or unnamed one. The first row has both, so one press is counted in the end.
    for (const Row& row : {Row{"Add", true, true}, Row{"Add", false, false}, Row{std::nullopt, true, false}}) {
        std::function<void()> action;
        if (row.withAction)
            action = [&pressed] { ++pressed; };
        EmptyStateView view("tray", "Nothing here", "A message", row.title, action);
        auto* button = view.findChild<QPushButton*>("emptyStateAction");
        EXPECT_EQ(button != nullptr, row.button);
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(pressed, 1);
}

TEST(Components, LongTextsWrapWithinTheirBounds)
{
    const QString longText = QString("word ").repeated(80);
    EmptyStateView view("tray", "Title", longText);
    // Much wider than 380, so the limit checked below comes from the message itself and not from
    // the window.
    view.resize(900, 600);
    view.show();
    QApplication::processEvents();
    auto* message = view.findChild<QLabel*>("emptyStateMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_LE(message->width(), 380);
    // Taller than two lines of its font, which shows that the text wraps and is not cut off.
    EXPECT_GT(message->height(), QFontMetrics(message->font()).height() * 2);

    ScreenHeader header("Title", longText);
    header.resize(500, 200);
    header.show();
    QApplication::processEvents();
    auto* subtitle = header.findChild<QLabel*>("screenSubtitle");
    EXPECT_TRUE(subtitle->wordWrap());
    EXPECT_LE(subtitle->width(), 500);
}

TEST(Components, ScreenHeaderStacksWhenTheRowDoesNotFit)
{
    auto* trailing = new QPushButton("A rather wide trailing button");
    ScreenHeader header("Activity", "What AI apps did", trailing);
    // The same header is first given plenty of room and then too little, so it must change its
    // layout on a resize and not just when it is built.
    header.resize(1000, 120);
    header.show();
    QApplication::processEvents();
    EXPECT_FALSE(header.isStacked());
    header.resize(200, 200);
    QApplication::processEvents();
    EXPECT_TRUE(header.isStacked());
    // Once stacked, the button sits below the subtitle with a gap of at least 12 pixels.
    EXPECT_GE(trailing->y(), header.findChild<QLabel*>("screenSubtitle")->geometry().bottom() + 12);
}

TEST(Components, StatusDotDecidesWhenShown)
{
    StatusDot still(Theme::green(), false);
    still.show();
    // Comes after show(), so it is too late to start the animation.
    still.setPulsing(true);
    EXPECT_FALSE(still.isAnimating());

    StatusDot pulsing(Theme::green(), true);
    pulsing.show();
    EXPECT_TRUE(pulsing.isAnimating());
    // The dot keeps what it decided when it was first shown: turning pulsing off and showing it
    // again does not stop it.
    pulsing.setPulsing(false);
    pulsing.hide();
    pulsing.show();
    EXPECT_TRUE(pulsing.isAnimating());
}

TEST(Components, StatTileAndInfoRows)
{
    StatTile tile("12", "Calls today", "eye", Theme::sky());
    EXPECT_EQ(tile.style().margins, QMargins(14, 14, 14, 14));
    tile.setValue("13");
    EXPECT_EQ(tile.value(), "13");
    auto* label = tile.findChild<QLabel*>("statLabel");
    // The label is dimmed through the opacity of its palette colour, about 0.55, and that is what
    // is read here.
    EXPECT_NEAR(label->palette().color(QPalette::WindowText).alphaF(), 0.55, 0.01);

    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* first = new InfoRow("Host", "db.example.com");
    // Its label is much longer than the first one, so the values line up only if the label column
    // has a fixed width.
    auto* second = new InfoRow("A much longer label", "5432");
    layout->addWidget(first);
    layout->addWidget(second);
    column.show();
    QApplication::processEvents();
    EXPECT_EQ(first->labelWidget()->width(), InfoRow::labelWidth);
    // The two values have different parents, so both positions are mapped to the column before
    // they are compared.
    EXPECT_EQ(first->valueWidget()->mapTo(&column, QPoint()).x(), second->valueWidget()->mapTo(&column, QPoint()).x());
    EXPECT_TRUE(first->valueWidget()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(Components, CodeBlockAndMiniTable)
{
    // An empty text is replaced by one space, which keeps the block as high as a single line
    // instead of letting it collapse.
    CodeBlock empty("", 200);
    CodeBlock one("x", 200);
    EXPECT_EQ(empty.text(), " ");
    EXPECT_EQ(empty.sizeHint().height(), one.sizeHint().height());
    // Far more lines than fit, so the second argument has to act as the height limit.
    CodeBlock tall(QString("line\n").repeated(200), 120);
    EXPECT_LE(tall.sizeHint().height(), 120);

    // The rows are uneven on purpose. The first has two cells for three headers, so cell(0, 2) is
    // null; the second has four, and the extra one is kept. The last holds 400 characters, which
    // must be cut at the widest cell size and end in an ellipsis.
    MiniTable table({"a", "b", "c"}, {{"1", "2"}, {"1", "2", "3", "4"}, {QString("x").repeated(400)}});
    EXPECT_NE(table.cell(0, 1), nullptr);
    EXPECT_EQ(table.cell(0, 2), nullptr);
    EXPECT_NE(table.cell(1, 3), nullptr);
    // A row number out of range gives null too.
    EXPECT_EQ(table.cell(-1, 3), nullptr);
    QLabel* wide = table.cell(2, 0);
    EXPECT_LE(wide->sizeHint().width(), MiniTable::maxCellWidth);
    EXPECT_TRUE(wide->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(table.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(table.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Writes a diff as one string to compare: marker, space, text, with "|" between lines. A kept line
// has a space as its marker and so starts with two: keeping a and removing b gives "  a|- b".
QString lineText(const QList<DiffLine>& lines)
{
    QStringList out;
    for (const DiffLine& line : lines)
        out << QString(line.marker) + QLatin1Char(' ') + line.text;
    return out.join(QLatin1Char('|'));
}

TEST(Components, DiffLines)
{
    struct Row {
        QString before;
        QString after;
        QString expected;
    };
    // Texts are split at "\n" alone. An empty text is therefore one empty line, shown as removed
    // when "new" replaces it, and "line\n" has a second, empty line. A "\r" belongs to its line,
    // so "a\r" and "a" differ. Where a line is replaced, the removal comes before the addition.
    const QList<Row> rows{
        {"same", "same", "  same"},
        {"first\nsecond", "first\nthird", "  first|- second|+ third"},
        {"", "new", "- |+ new"},
        {"line", "line\n", "  line|+ "},
        {"a\r\nb", "a\nb", "- a\r|+ a|  b"},
        {"a\nb\nc", "a\nc", "  a|- b|  c"},
        {"a\nc", "a\nb\nc", "  a|+ b|  c"},
        {"x\ny", "", "- x|- y|+ "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(lineText(diffLines(row.before, row.after)), row.expected) << row.before.toStdString() << " -> " << row.after.toStdString();

    QStringList before, after;
    // No line is shared, so the full diff would have 4000 lines: 2000 removed and 2000 added. The
    // result stops at 1500, and since removals come first it begins with "old 0".
    for (int i = 0; i < 2000; ++i) {
        before << QString("old %1").arg(i);
        after << QString("new %1").arg(i);
    }
    const QList<DiffLine> capped = diffLines(before.join('\n'), after.join('\n'));
    EXPECT_EQ(capped.size(), 1500);
    EXPECT_EQ(capped.first(), (DiffLine{"old 0", '-'}));
}

TEST(Components, LargeDiffsAreComputedOffTheMainThreadOnce)
{
    QStringList before;
    for (int i = 0; i < 3000; ++i)
        before << QString("line %1").arg(i);
    QStringList after = before;
    after[10] = "changed";
    DiffView view(before.join('\n'), after.join('\n'), 300);
    // The constructor returns before the work is done, and until then the view has no lines.
    EXPECT_TRUE(view.isComputing());
    EXPECT_TRUE(view.lines().isEmpty());
    // A newer pair replaces the first before either result lands: only the newer one is shown.
    view.setTexts("a", "b");
    // The short pair is finished by the time setTexts() returns, while the large one may still be
    // running.
    EXPECT_FALSE(view.isComputing());
    EXPECT_EQ(lineText(view.lines()), "- a|+ b");
    // Lets the replaced computation end and delivers anything it posted. Without both steps the
    // check below could pass simply because the late result had not arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(lineText(view.lines()), "- a|+ b");

    view.setTexts(before.join('\n'), after.join('\n'));
    // In place before processEvents() below, which delivers the result.
    QSignalSpy ready(&view, &DiffView::linesReady);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(ready.size(), 1);
    // The full diff would have 3001 lines, 2999 kept plus one removed and one added, so the limit
    // applies here too.
    EXPECT_EQ(view.lines().size(), 1500);
    EXPECT_EQ(view.lines()[10], (DiffLine{"line 10", '-'}));
    EXPECT_EQ(view.lines()[11], (DiffLine{"changed", '+'}));
}

} // namespace
} // namespace tmk
