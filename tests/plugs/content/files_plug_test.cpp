/*
 * Fixes what the files plug shows to its callers: the specs of its tools, the errors for bad
 * arguments, the title, input, reason and risk of a prepared call, and the text of a folder
 * listing. Much of it stops at prepare, so rows of a table leave the files alone and do not affect
 * one another; the listings and the empty write go through to the run. The fixture starts with
 * ~/Documents as the allowed folder, and tests that need another list set it on the store, which
 * later calls then follow. Replies are mostly compared whole, so a change of wording has to be
 * made here too.
 */
#include "FilesFixture.h"

#include "plugs/content/LocalPathGuard.h"
#include "tools/OutputCondenser.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "platform/Graphemes.h"

#include <gtest/gtest.h>

using namespace tmk;

namespace {

class FilesPlugTest : public test::FilesFixture {};

// Fits only while ~/Documents is the single allowed folder, because the sentence lists the current
// entries.
QString outsideDocs(const QString& shown)
{
    return shown + " is outside the folders the user allows (~/Documents). Ask the user to add the folder in Tandemark > Settings > Files.";
}

TEST_F(FilesPlugTest, ToolsGiveTheSixSpecsInOrder)
{
    const QList<ToolSpec> tools = files().tools();
    // Must stop the test on a wrong count, as the loop below indexes the tools by row.
    ASSERT_EQ(tools.size(), 6);
    struct Row {
        const char* name;
        const char* title;
        QStringList required;
        bool readOnly, destructive, hot;
        QStringList properties;
    };
    // The last column is alphabetical because QJsonObject returns its keys sorted. The required
    // column keeps the order of the spec, so files_write has path before content there and after
    // it in the properties.
    const std::vector<Row> rows{
        {"files_search", "Find files on this computer", {"query"}, true, false, true, {"folder", "kind", "limit", "query"}},
        {"files_list", "List a folder", {}, true, false, false, {"path"}},
        {"files_read", "Read a file", {"path"}, true, false, true, {"focus", "max_chars", "path"}},
        {"files_write", "Write a text file", {"path", "content"}, false, false, false, {"content", "path"}},
        {"files_move", "Move or rename a file", {"from", "to"}, false, false, false, {"from", "to"}},
        {"files_trash", "Move a file to the Trash", {"path"}, false, true, false, {"path"}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const ToolSpec& s = tools[qsizetype(i)];
        EXPECT_EQ(s.name, rows[i].name);
        EXPECT_EQ(s.title, QString::fromUtf8(rows[i].title));
        EXPECT_EQ(s.required, rows[i].required) << rows[i].name;
        EXPECT_EQ(s.readOnly, rows[i].readOnly) << rows[i].name;
        EXPECT_EQ(s.destructive, rows[i].destructive) << rows[i].name;
        EXPECT_EQ(s.hot, rows[i].hot) << rows[i].name;
        EXPECT_EQ(s.properties.keys(), rows[i].properties) << rows[i].name;
        EXPECT_EQ(s.plug, "files");
    }
    EXPECT_EQ(tools[0].summary, "Find files by name or content with file search, inside the folders the user allows. Optional kind filter: pdf, "
                                "image, document, spreadsheet, code, folder.");
    EXPECT_EQ(tools[2].properties["focus"].toObject(), OutputCondenser::focusProperty());
    // The line above only shows that the shared property is used; this one spells out its text, so
    // a change in the shared helper is noticed here.
    EXPECT_EQ(tools[2].properties["focus"].toObject()["description"].toString(),
              "Optional question. Long results are condensed on this computer to what answers it, which saves tokens.");
    EXPECT_EQ(tools[2].properties["max_chars"].toObject(), ToolSpec::integerProperty("Default 60000.", 500, 1000000));
    EXPECT_EQ(tools[0].properties["limit"].toObject(), ToolSpec::integerProperty("Default 30.", 1, 200));
}

TEST_F(FilesPlugTest, ArgumentsAreCheckedBeforeAnythingIsAsked)
{
    // Both files must exist for the move rows: a.txt as a source that is there, b.txt as a
    // destination already taken.
    write(at("Documents/a.txt"), "a");
    write(at("Documents/b.txt"), "b");
    struct Row {
        const char* tool;
        QJsonObject arguments;
        QString error; // empty: prepared
    };
    // A query of blanks counts as missing, and so does content that is a number. Empty content is
    // a real value and passes. An argument the tool does not know, such as limit for files_read,
    // is ignored. The move rows show that a taken destination, an absent source and a destination
    // outside the folders are found before the user is asked.
    const std::vector<Row> rows{
        {"files_search", {{"query", "   "}}, "Missing argument \"query\"."},
        {"files_search", {{"query", "x"}, {"folder", "~/elsewhere"}}, outsideDocs("~/elsewhere")},
        {"files_read", {}, "Missing argument \"path\"."},
        {"files_read", {{"path", "~/Documents/a.txt"}, {"limit", 3}}, ""},
        {"files_write", {{"path", "~/Documents/c.txt"}, {"content", 5}}, "Missing argument \"content\"."},
        {"files_write", {{"path", "~/Documents/c.txt"}}, "Missing argument \"content\"."},
        {"files_write", {{"path", "~/Documents/c.txt"}, {"content", ""}}, ""},
        {"files_move", {{"from", "~/Documents/a.txt"}}, "Missing argument \"to\"."},
        {"files_move", {{"from", "~/Documents/a.txt"}, {"to", "~/Documents/b.txt"}}, "~/Documents/b.txt already exists."},
        {"files_move", {{"from", "~/Documents/none.txt"}, {"to", "~/Documents/z.txt"}}, "Nothing at ~/Documents/none.txt."},
        {"files_move", {{"from", "~/Documents/a.txt"}, {"to", "~/.ssh/a.txt"}}, outsideDocs("~/.ssh/a.txt")},
        {"files_trash", {{"path", "~/Documents/none.txt"}}, "Nothing at ~/Documents/none.txt."},
        {"files_trash", {{"path", "Documents/a.txt"}}, LocalPathGuard::fullPathText()},
        {"x", {}, "Unknown tool x."},
    };
    for (const Row& row : rows) {
        auto prepared = prepare(row.tool, row.arguments);
        EXPECT_EQ(prepared.error, row.error) << row.tool << " " << QJsonDocument(row.arguments).toJson().toStdString();
    }

    // One allowed folder the guard refuses fails the whole search.
    QDir().mkpath(at("Documents/.ssh"));
    // The second folder lies inside the first and is listed by the user, yet its name makes it
    // secret. A search without a folder covers the whole list, so it fails with that sentence and
    // does not quietly leave the folder out.
    store->setAllowedFolders({docs(), at("Documents/.ssh")});
    EXPECT_EQ(prepare("files_search", {{"query", "x"}}).error, LocalPathGuard::secretText());

    // An empty content writes an empty file.
    store->setAllowedFolders({docs()});
    EXPECT_EQ(text("files_write", {{"path", "~/Documents/empty.txt"}, {"content", ""}}), "Saved ~/Documents/empty.txt (0 bytes).");
    EXPECT_TRUE(exists(at("Documents/empty.txt")));
    EXPECT_EQ(read(at("Documents/empty.txt")), "");
}

TEST_F(FilesPlugTest, TitlesInputsAndReasonsNameWhatTheCallDoes)
{
    write(at("Documents/a.txt"), "a");
    // The family emoji is one visible character built from three emoji and two joiners, eight
    // UTF-16 units in all. Cutting the title by units could split it or keep too few letters. The
    // input column keeps the whole query.
    const QString longQuery = QString::fromUtf8("👨‍👩‍👧 ") + QString(50, 'q');
    struct Row {
        const char* tool;
        QJsonObject arguments;
        QString title, input, reason;
        Risk risk;
    };
    // The title and reason of files_write depend on the disk: a.txt exists, so it is Replace, and
    // n.txt does not, so it is Create. Titles use the short name, while the input gives the full
    // path, or both paths joined by an arrow for a move.
    const std::vector<Row> rows{
        {"files_search", {{"query", longQuery}}, QString::fromUtf8("Find “") + graphemes::prefix(longQuery, 40) + QString::fromUtf8("”"),
         longQuery, "Searches allowed folders", Risk::Read},
        {"files_list", {}, "List allowed folders", "", "Reads only", Risk::Read},
        {"files_list", {{"path", "~/Documents"}}, "List Documents", docs(), "Reads only", Risk::Read},
        {"files_read", {{"path", "~/Documents/a.txt"}}, "Read a.txt", at("Documents/a.txt"), "Reads a file", Risk::Read},
        {"files_write", {{"path", "~/Documents/a.txt"}, {"content", "x"}}, "Replace a.txt", at("Documents/a.txt"),
         "Replaces a file on this computer", Risk::Write},
        {"files_write", {{"path", "~/Documents/n.txt"}, {"content", "x"}}, "Create n.txt", at("Documents/n.txt"),
         "Creates a file on this computer", Risk::Write},
        {"files_move", {{"from", "~/Documents/a.txt"}, {"to", "~/Documents/b.txt"}}, "Move a.txt",
         at("Documents/a.txt") + QString::fromUtf8(" → ") + at("Documents/b.txt"), "Moves a file on this computer", Risk::Write},
        {"files_trash", {{"path", "~/Documents/a.txt"}}, "Trash a.txt", at("Documents/a.txt"), "Moves it to the Trash", Risk::Destructive},
    };
    for (const Row& row : rows) {
        auto prepared = prepare(row.tool, row.arguments);
        ASSERT_TRUE(prepared.value) << row.tool << prepared.error.toStdString();
        EXPECT_EQ(prepared.value->title, row.title) << row.tool;
        EXPECT_EQ(prepared.value->input, row.input) << row.tool;
        EXPECT_EQ(prepared.value->reason, row.reason) << row.tool;
        EXPECT_EQ(prepared.value->risk, row.risk) << row.tool;
        EXPECT_FALSE(prepared.value->connection) << row.tool;
        // A call that changes something carries a snapshot step, which is what later yields the
        // undo record; a reading call has nothing to take back.
        EXPECT_EQ(bool(prepared.value->snapshot), row.risk != Risk::Read) << row.tool;
    }
}

TEST_F(FilesPlugTest, AListingIsSortedByNameCappedAndNeverHidesAFailure)
{
    const QString big = at("Documents/big");
    QDir().mkpath(big);
    for (int i = 0; i < 1500; ++i)
        write(QString("%1/%2%3.txt").arg(big).arg(i % 2 ? "F" : "f").arg(i, 4, 10, QChar('0')), "");
    write(big + "/.hidden", "h");
    QStringList lines = text("files_list", {{"path", "~/Documents/big"}}).split('\n');
    // Of 1500 files 1000 remain, with no extra line about the rest. The last one is F0999, which
    // shows that the names are sorted first and cut afterwards.
    ASSERT_EQ(lines.size(), 1000);
    EXPECT_TRUE(lines[0].startsWith("f0000.txt  0 bytes  ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("F0001.txt  ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[999].startsWith("F0999.txt  ")) << lines[999].toStdString();

    const QString small = at("Documents/small");
    write(small + "/a.txt", "twelve bytes");
    QDir().mkpath(small + "/Sub");
    // Points at nothing, so there is no size or time to read. The entry is still listed, with 0
    // bytes and an empty time, which leaves two spaces at the end of its line.
    link(small + "/gone", small + "/b-dangling");
    // Sub comes last by its own name; the folder sign in front of it plays no part in the order.
    // The text "twelve bytes" is itself 12 bytes long.
    EXPECT_EQ(text("files_list", {{"path", "~/Documents/small"}}),
              QString::fromUtf8("a.txt  12 bytes  just now\nb-dangling  0 bytes  \n📁 Sub/"));

    QDir().mkpath(at("Documents/empty"));
    EXPECT_EQ(text("files_list", {{"path", "~/Documents/empty"}}), "Empty folder.");
    const MCPToolResult missing = call("files_list", {{"path", "~/Documents/missing"}}).result;
    // A folder that cannot be read must give an error, since "Empty folder." would tell the caller
    // that nothing is there.
    EXPECT_EQ(missing.text, "run: Could not list ~/Documents/missing: no such file or directory.");
    const MCPToolResult file = call("files_list", {{"path", "~/Documents/small/a.txt"}}).result;
    EXPECT_EQ(file.text, "run: Could not list ~/Documents/small/a.txt: not a directory.");

    EXPECT_EQ(text("files_list", {}), "Allowed folders:\n~/Documents");
    store->setAllowedFolders(Store::defaultAllowedFolders());
    // An empty path is treated like an absent one and lists the allowed folders in their set
    // order.
    EXPECT_EQ(text("files_list", {{"path", ""}}), "Allowed folders:\n~/Documents\n~/Desktop\n~/Downloads");
    store->setAllowedFolders({});
    // With no folder allowed the heading and its line break remain, and no entry follows.
    EXPECT_EQ(text("files_list", {}), "Allowed folders:\n");
}

} // namespace
