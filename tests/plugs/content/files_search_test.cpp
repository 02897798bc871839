/*
 * Checks what files_search finds, in which order, and where it stops or refuses to look. Most
 * tests write a small tree, call the tool through search and compare the paths from the structured
 * part of the result, or the text shown to the user. Tests that watch the walk or shorten its time
 * build a new plug with other search options first. The folding of case and accents, on which
 * matching rests, is also tested directly at the end.
 */
#include "FilesFixture.h"
#include "plugs/content/FileSearch.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

class FilesSearchTest : public test::FilesFixture {
protected:
    MCPToolResult search(const QJsonObject& arguments) { return call("files_search", arguments).result; }
    static QStringList paths(const MCPToolResult& result)
    {
        // A result without a structured part is read as an empty object, so it gives an empty list
        // here instead of failing.
        QStringList list;
        for (const QJsonValue& v : result.structured.value_or(QJsonObject())["paths"].toArray())
            list.append(v.toString());
        return list;
    }
};

TEST_F(FilesSearchTest, EveryWordMustBeInTheNameOrTheTextIgnoringCaseAndDiacritics)
{
    // The words may come in any order and from either place: this file has both in its name,
    // plan.txt both in its text. other.txt lacks one of them, and bin.dat has both but also a NUL
    // byte, so its content does not count.
    write(at(QString::fromUtf8("Documents/Invoice-März.txt")), "x");
    write(at("Documents/notes/plan.txt"), "The INVOICE for MARZ is due");
    write(at("Documents/notes/other.txt"), "an invoice alone");
    write(at("Documents/bin.dat"), QByteArray("invoice marz\0", 13));
    const MCPToolResult found = search({{"query", "marz invoice"}});
    EXPECT_EQ(paths(found), (QStringList{at(QString::fromUtf8("Documents/Invoice-März.txt")), at("Documents/notes/plan.txt")}));
    EXPECT_EQ(found.text, QString::fromUtf8("~/Documents/Invoice-März.txt  1 byte  just now\n~/Documents/notes/plan.txt  27 bytes  just now"));
    EXPECT_FALSE(found.isError);

    const MCPToolResult none = search({{"query", "nothing-like-this"}});
    EXPECT_EQ(none.text, "Nothing found.");
    // The list is present even when it is empty, so a caller can read "paths" without a check.
    EXPECT_EQ(none.structured, (QJsonObject{{"paths", QJsonArray()}}));
}

TEST_F(FilesSearchTest, KindsFilterByName)
{
    // The files match by their content, as "r.pdf" does not contain "report"; the folder can match
    // only by its name.
    for (const char* name : {"r.pdf", "r.png", "r.docx", "r.xlsx", "r.pptx", "r.py"})
        write(at(QString("Documents/") + name), "report");
    QDir().mkpath(at("Documents/report-folder"));
    struct Row {
        const char* kind;
        QStringList names;
    };
    // The kind is compared without regard to case, and "document" takes in PDFs as well. "video"
    // narrows nothing down here: all six files and the folder come back.
    const std::vector<Row> rows{
        {"pdf", {"r.pdf"}},
        {"PDF", {"r.pdf"}},
        {"image", {"r.png"}},
        {"document", {"r.docx", "r.pdf"}},
        {"spreadsheet", {"r.xlsx"}},
        {"presentation", {"r.pptx"}},
        {"code", {"r.py"}},
        {"folder", {"report-folder"}},
        {"video", {"r.docx", "r.pdf", "r.png", "r.pptx", "r.py", "r.xlsx", "report-folder"}},
    };
    for (const Row& row : rows) {
        QStringList names;
        for (const QString& p : paths(search({{"query", "report"}, {"kind", row.kind}})))
            names.append(QFileInfo(p).fileName());
        EXPECT_EQ(names, row.names) << row.kind;
    }
}

TEST_F(FilesSearchTest, TheLimitStopsTheWalkAndSecretsAreNeverOpened)
{
    const QString second = at("Second");
    QDir().mkpath(second);
    for (int i = 0; i < 40; ++i)
        write(at(QString("Documents/hit%1.txt").arg(i, 2, 10, QChar('0'))), "x");
    write(second + "/hit.txt", "x");
    // The order matters: the first folder alone has 40 hits, so a limit of 30 is reached before
    // the second would be entered.
    store->setAllowedFolders({docs(), second});
    QStringList walked;
    FilesPlug::Options options;
    options.search.walkLog = [&walked](const QString& folder) { walked.append(folder); };
    makePlug(std::move(options));
    EXPECT_EQ(search({{"query", "hit"}, {"limit", 30}}).text.split('\n').size(), 30);
    EXPECT_FALSE(walked.contains(second)) << walked.join(",").toStdString();
    // A limit of 0 is raised to 1.
    EXPECT_EQ(paths(search({{"query", "hit"}, {"limit", 0}})).size(), 1);

    // Secret names and places are neither reported nor entered; links, FIFOs and hidden entries
    // are passed over.
    QDir(docs()).removeRecursively();
    // Every entry from here on has "word" in its name or its text, so whatever is absent from the
    // result was left out on purpose and not for lack of a match.
    write(at("Documents/notes.pem"), "word");
    write(at("Documents/keyrings/inside.txt"), "word");
    write(at("Documents/.hidden/inside.txt"), "word");
    write(at("Documents/outside/word.txt"), "word");
    link(at("Documents/outside/word.txt"), at("Documents/word-link.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("Documents/word-pipe")).constData(), 0600), 0);
    write(at("Documents/plain.txt"), "word");
    // The searches above have filled the log, and the checks below are about this walk alone.
    walked.clear();
    // plain.txt comes before outside/word.txt although "outside" sorts first: the files of a
    // folder are reported before those of its subfolders.
    EXPECT_EQ(paths(search({{"query", "word"}, {"folder", "~/Documents"}})),
              (QStringList{at("Documents/plain.txt"), at("Documents/outside/word.txt")}));
    EXPECT_FALSE(walked.contains(at("Documents/keyrings")));
    EXPECT_FALSE(walked.contains(at("Documents/.hidden")));
}

TEST_F(FilesSearchTest, AShortDeadlineReturnsWhatWasFound)
{
    write(at("Documents/a-hit.txt"), "x");
    FilesPlug::Options options;
    // The time is up before the walk begins, so even a file whose name matches is not reported.
    options.search.folderDeadlineMs = 0;
    makePlug(std::move(options));
    EXPECT_EQ(search({{"query", "hit"}}).text, "Nothing found.") << "no time at all: nothing, and no failure";
}

} // namespace

TEST(FileSearchFold, CaseAndMarksAreDroppedInMixedText)
{
    // Marks go whether they are part of the letter or follow it, and compatibility forms become
    // plain letters. Folding is not transliteration, though: "ß" does not become "ss", and the
    // omega is merely put in lower case.
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"März", "marz"},
        {"Invoice-MÄRZ 2026.PDF", "invoice-marz 2026.pdf"},
        {"e\u0301e\u0301 Cafe\u0301", "ee cafe"},                 // decomposed marks
        {"\uFB01le \uFF26\uFF35\uFF2C\uFF2C", "file full"},       // ligature and full-width letters
        {"ÅNGSTRÖM, Straße; Ωmega", "angstrom, straße; ωmega"},
        {"x\u0323\u0307y", "xy"},                                  // two marks on one letter
        {"\U0001D400 bold A", "a bold a"},                         // outside the first plane
        {"plain ascii", "plain ascii"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSearch::fold(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded)) << c.text;
}
