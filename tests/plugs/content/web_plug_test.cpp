/*
 * Runs the web plug's tools against recording fakes, so the tests see what arguments reach a
 * fetch, render or search and how the reply is laid out. A call passes through the plug's own
 * checks and clamps, then to a fake, which notes its arguments as text and answers from a member
 * the test has filled. The fakes read those members when they run, so a test can build one plug
 * and change the reply between calls. The key that a search receives comes from the vault item
 * stored during set-up. Preparing a call is tested apart from running it.
 */
#include "WebFixture.h"

#include "plugs/content/FilesPlug.h"
#include "tools/OutputCondenser.h"

#include <QJsonArray>

using namespace tmk;
using namespace tmk::test;

namespace {

// Condenses to a marker of its own, so a test sees which text was condensed and then cut.
class MarkingCondenser final : public OutputCondenser {
public:
    // The answer is the question in brackets and the first ten characters, so question "why" over
    // a long run of z gives "[why] zzzzzzzzzz".
    QCoro::Task<QString> condense(QString text, QString question) override
    {
        seen = text;
        co_return QStringLiteral("[%1] ").arg(question) + text.left(10);
    }
    // Holds the latest text handed over, at full length, so its size tells whether anything was
    // cut before condensing.
    QString seen;
};

} // namespace

// The constructor installs the fakes and SetUp stores the search key. A test then fills the reply
// members and builds its plug with withFakes().
class WebPlugTest : public WebFixture {
protected:
    WebPlugTest()
    {
        // These lambdas are coroutines, so what they capture stays in the function object and not
        // in the coroutine's own frame. That object must outlive a running call. The parameters
        // are taken by value for the same reason: a reference could dangle after a suspension.
        fakes.fetch = [this](QUrl url, QString text) -> QCoro::Task<WebFetch::Page> {
            // Records the text argument and not the QUrl, because QUrl lowercases the scheme and
            // host and would hide whether the user's spelling was kept.
            fetched.append(text);
            // Works on a copy, so the address filled in below doesn't stay in fetchPage and turn
            // up in the next call.
            WebFetch::Page p = fetchPage;
            if (p.finalUrl.isEmpty())
                p.finalUrl = url.toString();
            co_return p;
        };
        fakes.render = [this](QUrl, double width, double settle, bool shot) -> QCoro::Task<PageRenderer::Page> {
            // Whole doubles print without decimals, so width 320, settle 0 and no screenshot read
            // as "320 0 false".
            rendered.append(QStringLiteral("%1 %2 %3").arg(width).arg(settle).arg(shot ? "true" : "false"));
            co_return renderPage;
        };
        fakes.search = [this](QString purpose, QString key, QString query, int count) -> QCoro::Task<QList<WebSearch::Hit>> {
            // The three strings are filled in together, then the count takes %4. Purpose and key
            // are part of the record, so a row also proves that the right vault item was used.
            searched.append(QStringLiteral("%1 %2 %3 %4").arg(purpose, key, query).arg(count));
            co_return hits;
        };
    }
    void SetUp() override
    {
        // The base goes first because store and secrets, written to below, belong to it.
        WebFixture::SetUp();
        VaultItem item;
        item.name = QStringLiteral("Brave key");
        item.purpose = QStringLiteral("web.brave");
        store.upsertVaultItem(item);
        // The key bytes go into secrets under the account that the item itself gives, while the
        // store holds just the record. A search needs both halves.
        secrets->putItem(item.secretAccount(), {QByteArray("k-123"), false});
    }
    // Starts from the fixture's options and swaps in the fakes. The functions are copied, but they
    // point back to this test object, so replies set after the plug is built still count.
    WebPlug::Options withFakes()
    {
        WebPlug::Options o = options();
        o.fetch = fakes.fetch;
        o.render = fakes.render;
        o.search = fakes.search;
        o.condenser = condenser;
        return o;
    }

    // Serves as a holder for the three functions. withFakes() copies them out one by one, and the
    // other fields here are not used.
    WebPlug::Options fakes;
    // The replies of the three fakes. An empty finalUrl here means that the requested address is
    // reported back.
    WebFetch::Page fetchPage;
    PageRenderer::Page renderPage;
    QList<WebSearch::Hit> hits;
    // These grow with each call, so a test that compares them must clear them between calls.
    QStringList fetched, rendered, searched;
    // Shared with the plug, so the test can read what was seen after the call.
    std::shared_ptr<MarkingCondenser> condenser = std::make_shared<MarkingCondenser>();
};

TEST_F(WebPlugTest, ToolsAreTheThreeReadOnlySpecs)
{
    // Plain options are enough here, since the test reads the specs and runs no tool.
    WebPlug plug(options());
    const QList<ToolSpec> tools = plug.tools();
    ASSERT_EQ(tools.size(), 3);
    EXPECT_EQ(tools[0].name, "web_search");
    EXPECT_EQ(tools[1].name, "web_fetch");
    EXPECT_EQ(tools[2].name, "web_render");
    EXPECT_EQ(tools[2].summary, "Load a page in a real (headless) browser on this computer, run its JavaScript, and "
                                "return the visible text. Optionally include a screenshot.");
    for (const ToolSpec& t : tools) {
        EXPECT_TRUE(t.readOnly);
        EXPECT_FALSE(t.destructive);
        EXPECT_EQ(t.plug, "web");
    }
    EXPECT_EQ(tools[0].required, QStringList{"query"});
    EXPECT_TRUE(tools[0].hot && tools[1].hot && !tools[2].hot);
    // The bounds 1 and 20 and the default 8 are the same numbers the argument test sees applied to
    // count. A change to one side must be made on the other.
    EXPECT_EQ(tools[0].properties["count"].toObject(),
              ToolSpec::integerProperty("Results to return. Default 8.", 1, 20));
    EXPECT_EQ(tools[2].properties["width"].toObject()["maximum"].toInt(), 2560);

    FilesPlug files(FilesPlug::Options{});
    QJsonObject filesFocus;
    // Finds the property by its key and not by a tool's name or position, so the files plug may
    // reorder its tools.
    for (const ToolSpec& t : files.tools())
        if (t.properties.contains("focus"))
            filesFocus = t.properties["focus"].toObject();
    EXPECT_EQ(tools[1].properties["focus"].toObject(), filesFocus) << "one focus property for both plugs";
    EXPECT_EQ(tools[2].properties["focus"].toObject(), filesFocus);
}

TEST_F(WebPlugTest, ArgumentsAreCheckedAndClamped)
{
    WebPlug plug(withFakes());
    struct Row {
        const char* tool;
        QJsonObject args;
        const char* error; // empty: ran
        const char* seen;  // what the fake got
    };
    const QList<Row> rows = {
        {"web_render", {{"url", "https://example.org/"}, {"wait_seconds", -3}, {"width", 100}}, "", "320 0 false"},
        {"web_render", {{"url", "https://example.org/"}, {"wait_seconds", 60}, {"width", 5000}, {"screenshot", true}}, "", "2560 20 true"},
        {"web_render", {{"url", "https://example.org/"}, {"screenshot", "yes"}}, "", "1280 2 true"},
        {"web_render", {{"url", "https://example.org/"}, {"screenshot", 1}}, "", "1280 2 false"},
        {"web_search", {{"query", "q"}, {"count", 0}}, "", "web.brave k-123 q 1"},
        {"web_search", {{"query", "q"}, {"count", 50}}, "", "web.brave k-123 q 20"},
        {"web_search", {{"query", "q"}}, "", "web.brave k-123 q 8"},
        {"web_fetch", {{"url", "ftp://example.org/x"}}, "\"ftp://example.org/x\" is not an http or https URL.", ""},
        {"web_fetch", {{"url", "example.org"}}, "\"example.org\" is not an http or https URL.", ""},
        {"web_fetch", {{"url", " http:// "}}, "\"http://\" is not an http or https URL.", ""},
        {"web_fetch", {{"url", "   "}}, "Missing argument \"url\".", ""},
        {"web_render", {}, "Missing argument \"url\".", ""},
        {"web_search", {{"query", " "}}, "Missing argument \"query\".", ""},
        {"web_fetch", {{"url", "HTTPS://Example.org/A"}}, "", "HTTPS://Example.org/A"},
        {"x", {}, "Unknown tool x.", ""},
    };
    for (const Row& row : rows) {
        fetched.clear();
        rendered.clear();
        searched.clear();
        const Outcome<MCPToolResult> outcome = call(plug, QString::fromLatin1(row.tool), row.args);
        // An empty expected text matches a null error too, since QString compares the two as
        // equal.
        EXPECT_EQ(outcome.error, QString::fromUtf8(row.error)) << row.tool;
        // The three records are joined, so a call that reached the wrong fake shows up, and a
        // refused call must leave them all empty.
        const QStringList seen = fetched + rendered + searched;
        EXPECT_EQ(seen.join(","), QString::fromLatin1(row.seen)) << row.tool;
    }
}

TEST_F(WebPlugTest, MaxCharsIsClampedAndCutsExactlyPastIt)
{
    WebPlug plug(withFakes());
    fetchPage.status = 200;
    struct Row {
        // Null means that the argument is left out, which tests the default.
        QJsonValue maxChars;
        int body;
        const char* tail; // empty: not cut
    };
    // Each limit is tried at or just past its edge. A request for 100 is raised to 500, so 500
    // letters stay whole and 501 are cut. A million is lowered to 400000, and the text "2000" is
    // read as a number.
    const QList<Row> rows = {
        {QJsonValue(), 40000, ""},
        {QJsonValue(), 40001, "\n\u2026(cut at 40000 characters)"},
        {100, 500, ""},
        {100, 501, "\n\u2026(cut at 500 characters)"},
        {1000000, 400001, "\n\u2026(cut at 400000 characters)"},
        {"2000", 2001, "\n\u2026(cut at 2000 characters)"},
    };
    for (const Row& row : rows) {
        fetchPage.body = QString(row.body, QLatin1Char('b'));
        QJsonObject args{{"url", "http://example.org/"}};
        if (!row.maxChars.isNull())
            args["max_chars"] = row.maxChars;
        const Outcome<MCPToolResult> out = call(plug, "web_fetch", args);
        ASSERT_TRUE(out.value) << out.error.toStdString();
        const QString tail = QString::fromUtf8(row.tail);
        // The result begins with a URL line, so the end of the text is compared and not the whole.
        if (tail.isEmpty())
            EXPECT_TRUE(out.value->text.endsWith(QString(row.body, QLatin1Char('b')))) << row.body;
        else
            EXPECT_TRUE(out.value->text.endsWith(QLatin1Char('b') + tail)) << row.body;
    }
    // Graphemes are characters: an emoji of several code points counts once.
    fetchPage.body = QString(499, QLatin1Char('b')) + QStringLiteral("\U0001F469\u200D\U0001F4BB");
    // 499 letters and one emoji are 500 characters but 504 UTF-16 units, so a limit measured with
    // QString::size() would cut here.
    const Outcome<MCPToolResult> emoji = call(plug, "web_fetch", {{"url", "http://example.org/"}, {"max_chars", 500}});
    ASSERT_TRUE(emoji.value);
    EXPECT_FALSE(emoji.value->text.contains(QStringLiteral("(cut")));
}

TEST_F(WebPlugTest, ResultsAreLaidOutForEachTool)
{
    WebPlug plug(withFakes());
    // The final address differs from the requested one, which shows that the result reports where
    // the fetch ended.
    fetchPage = {"http://example.org/final", 200, "Example", "Body"};
    Outcome<MCPToolResult> fetched = call(plug, "web_fetch", {{"url", "http://example.org/"}});
    ASSERT_TRUE(fetched.value);
    EXPECT_EQ(fetched.value->text, "# Example\nURL: http://example.org/final  \u00B7  HTTP 200\n\nBody");
    EXPECT_EQ(*fetched.value->structured,
              (QJsonObject{{"status", 200}, {"title", "Example"}, {"url", "http://example.org/final"}}));
    EXPECT_FALSE(fetched.value->isError);
    EXPECT_TRUE(fetched.value->images.isEmpty());

    // 400 is the first status marked as an error. The call still yields a value with the page
    // text, so isError has to be read apart from the outcome's own error.
    for (const auto& [status, isError] : {std::pair{399, false}, std::pair{400, true}}) {
        fetchPage = {"http://example.org/", status, "", "x"};
        Outcome<MCPToolResult> page = call(plug, "web_fetch", {{"url", "http://example.org/"}});
        ASSERT_TRUE(page.value);
        EXPECT_EQ(page.value->isError, isError) << status;
        EXPECT_TRUE(page.value->text.startsWith("URL: ")) << "no heading without a title";
    }

    renderPage = {"", "http://example.org/r", "Text", std::nullopt};
    Outcome<MCPToolResult> rendered = call(plug, "web_render", {{"url", "http://example.org/"}});
    ASSERT_TRUE(rendered.value);
    // A rendered page keeps its "# " line even with an empty title, unlike a fetched one, and it
    // carries no status.
    EXPECT_EQ(rendered.value->text, "# \nURL: http://example.org/r\n\nText");
    EXPECT_EQ(*rendered.value->structured, (QJsonObject{{"title", ""}, {"url", "http://example.org/r"}}));
    EXPECT_TRUE(rendered.value->images.isEmpty());
    for (const auto& [length, cut] : {std::pair{60000, false}, std::pair{60001, true}}) {
        renderPage = {"T", "u", QString(length, QLatin1Char('r')), QStringLiteral("QUJD")};
        Outcome<MCPToolResult> long_ = call(plug, "web_render", {{"url", "http://example.org/"}, {"screenshot", true}});
        ASSERT_TRUE(long_.value);
        EXPECT_EQ(long_.value->text.endsWith("r\n\u2026(cut)"), cut) << length;
        // The header is 12 characters and the cut note 7 (line break, ellipsis, "(cut)"), so the
        // totals are 60012 uncut and 60019 cut. The limit covers the page text alone.
        EXPECT_EQ(long_.value->text.size(), QStringLiteral("# T\nURL: u\n\n").size() + 60000 + (cut ? 7 : 0));
        EXPECT_EQ(long_.value->images, (QList<MCPToolResult::Image>{{"image/jpeg", "QUJD"}}));
    }

    hits = {{"One", "https://one.example/", "first"}, {"Two", "https://two.example/", "second"}};
    Outcome<MCPToolResult> found = call(plug, "web_search", {{"query", "q"}});
    ASSERT_TRUE(found.value);
    // Numbering starts at 1, address and snippet are indented by three spaces, and no line break
    // follows the last hit.
    EXPECT_EQ(found.value->text, "1. One\n   https://one.example/\n   first\n2. Two\n   https://two.example/\n   second");
    EXPECT_EQ(found.value->structured->value("results").toArray().size(), 2);
    EXPECT_EQ(found.value->structured->value("results").toArray()[1].toObject(),
              (QJsonObject{{"title", "Two"}, {"url", "https://two.example/"}, {"snippet", "second"}}));
    // Finding nothing is a success: the text says so, and the structured part keeps an empty
    // "results" array for readers that look up the key.
    hits.clear();
    Outcome<MCPToolResult> none = call(plug, "web_search", {{"query", "q"}});
    ASSERT_TRUE(none.value);
    EXPECT_EQ(none.value->text, "No results.");
    EXPECT_EQ(*none.value->structured, (QJsonObject{{"results", QJsonArray{}}}));
}

TEST_F(WebPlugTest, WithAFocusTheCondensedTextIsWhatGetsCut)
{
    WebPlug plug(withFakes());
    fetchPage = {"http://example.org/", 200, "", QString(5000, QLatin1Char('z'))};
    Outcome<MCPToolResult> out = call(plug, "web_fetch", {{"url", "http://example.org/"}, {"focus", "why"}, {"max_chars", 500}});
    ASSERT_TRUE(out.value);
    // The condenser got the whole body, without the URL line and before the limit of 500 was
    // applied.
    EXPECT_EQ(condenser->seen.size(), 5000);
    // The condensed text is 6 + 10 = 16 characters, well under 500, so no cut note may follow it.
    EXPECT_TRUE(out.value->text.endsWith("\n\n[why] zzzzzzzzzz")) << out.value->text.toStdString();
    // 70000 is past the render limit of 60000, so cutting before condensing would leave a note at
    // the end.
    renderPage = {"T", "u", QString(70000, QLatin1Char('r')), std::nullopt};
    Outcome<MCPToolResult> render = call(plug, "web_render", {{"url", "http://example.org/"}, {"focus", "what"}});
    ASSERT_TRUE(render.value);
    EXPECT_TRUE(render.value->text.endsWith("[what] rrrrrrrrrr"));
}

TEST_F(WebPlugTest, PreparedCallsReadAsTheUserSeesThem)
{
    WebPlug plug(withFakes());
    const QString query = QString(60, QLatin1Char('q'));
    Outcome<Prepared> search = prepare(plug, "web_search", {{"query", query}});
    ASSERT_TRUE(search.value);
    // The title keeps the first 50 of the 60 letters with no ellipsis, while input below keeps the
    // full query.
    EXPECT_EQ(search.value->title, "Search \u201C" + QString(50, QLatin1Char('q')) + "\u201D");
    EXPECT_EQ(search.value->input, query);
    EXPECT_EQ(search.value->reason, "Searches the web");
    EXPECT_EQ(search.value->risk, Risk::Read);
    // The spaces are trimmed from both, but the title shows the host in lower case while input
    // keeps the user's spelling.
    Outcome<Prepared> fetch = prepare(plug, "web_fetch", {{"url", " https://Docs.Example.org/a "}});
    ASSERT_TRUE(fetch.value);
    EXPECT_EQ(fetch.value->title, "Read docs.example.org");
    EXPECT_EQ(fetch.value->input, "https://Docs.Example.org/a");
    EXPECT_EQ(fetch.value->reason, "Reads a public web page");
    EXPECT_FALSE(fetch.value->connection);
    EXPECT_FALSE(fetch.value->tier);
    EXPECT_EQ(fetch.value->targetName, "");
    Outcome<Prepared> render = prepare(plug, "web_render", {{"url", "http://example.org/"}});
    ASSERT_TRUE(render.value);
    EXPECT_EQ(render.value->title, "Render example.org");
    EXPECT_EQ(render.value->reason, "Opens a public page");
}
