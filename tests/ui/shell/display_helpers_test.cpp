// The plug's symbol and colour, and the short form of counts, over their whole tables.
#include "tools/PlugInfo.h"
#include "ui/shell/CountText.h"
#include "ui/shell/PlugDisplay.h"
#include "ui/shell/Theme.h"

#include <gtest/gtest.h>

namespace tmk {
namespace {

// Each name goes through both overloads, the string one and the event one, so the two can't drift
// apart. A name outside the table falls back to "powerplug" and the accent colour. The match is
// exact: "Data" and "data " count as unknown, just as the empty name does.
TEST(PlugDisplay, EveryPlugHasItsOwnSymbolAndCatalogueTint)
{
    struct Row {
        const char* plug;
        const char* symbol;
        const char* tint; // colorForName's name; null: the accent colour
    };
    const Row rows[] = {
        {"data", "cylinder.split.1x2", "teal"},
        {"servers", "terminal", "indigo"},
        {"cache", "bolt.horizontal", "red"},
        {"web", "globe", "blue"},
        {"files", "folder", "cyan"},
        {"network", "network", "mint"},
        {"devops", "cloud", "purple"},
        {"search", "magnifyingglass", "orange"},
        {"storage", "archivebox", "brown"},
        {"jobs", "clock.arrow.2.circlepath", "pink"},
        {"memory", "brain", "indigo"},
        {"proxy", "point.3.connected.trianglepath.dotted", "cyan"},
        // Not the catalogue's "shippingbox", yet its tint is the catalogue's.
        {"sandbox", "powerplug", "brown"},
        {"tandemark", "powerplug", nullptr},
        {"", "powerplug", nullptr},
        {"Data", "powerplug", nullptr},
        {"data ", "powerplug", nullptr},
    };
    for (const Row& row : rows) {
        const QString plug = QString::fromLatin1(row.plug);
        EXPECT_EQ(plugSymbol(plug), QString::fromLatin1(row.symbol)) << row.plug;
        // Null picks the accent directly, so no colour name is looked up for those rows.
        const QColor expected = row.tint ? colorForName(QString::fromLatin1(row.tint)) : Theme::accent();
        EXPECT_EQ(plugTint(plug), expected) << row.plug;
        // The event is otherwise default-built, so its plug alone has to decide the symbol and the
        // tint.
        ActivityEvent event;
        event.plug = plug;
        EXPECT_EQ(plugSymbol(event), plugSymbol(plug));
        EXPECT_EQ(plugTint(event), plugTint(plug));
    }
    // Tints aren't unique: both are indigo, so a tint alone doesn't identify a plug.
    EXPECT_EQ(plugTint(QStringLiteral("memory")), plugTint(QStringLiteral("servers")));
}

TEST(PlugDisplay, TintFollowsTheCatalogueNotItsSymbol)
{
    // The symbol table is the screens' own: "servers" keeps "terminal" whatever the catalogue says.
    for (const PlugInfo& info : PlugInfo::all())
        EXPECT_EQ(plugTint(info.id), colorForName(info.tint)) << info.id.toStdString();
    // Becomes true only if the catalogue has a "servers" entry whose symbol differs from
    // plugSymbol's, so a missing entry fails the test too.
    bool catalogueDiffers = false;
    for (const PlugInfo& info : PlugInfo::all())
        catalogueDiffers = catalogueDiffers || (info.id == QLatin1String("servers") && info.symbol != plugSymbol(info.id));
    EXPECT_TRUE(catalogueDiffers);
}

TEST(CountText, DigitsThenThousandsThenMillions)
{
    // The unit is chosen before rounding: 999950 is below a million, so 999.95 thousands rounds to
    // "1000.0k" and not to "1.0M". Negative counts stay plain digits.
    const std::pair<qint64, const char*> rows[] = {
        {0, "0"},           {1, "1"},           {999, "999"},        {1000, "1.0k"},
        {1234, "1.2k"},     {999949, "999.9k"}, {999950, "1000.0k"}, {999999, "1000.0k"},
        {1000000, "1.0M"},  {1500000, "1.5M"},  {-5, "-5"},
    };
    for (const auto& [n, text] : rows)
        EXPECT_EQ(countText(n), QString::fromLatin1(text)) << n;
}

} // namespace
} // namespace tmk
