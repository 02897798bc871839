// The state file: what loads and what does not, the written form, when it is written, and an
// unreadable file kept aside instead of overwritten.
#include "StoreFixture.h"

#include "platform/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

using tmk::GatewayMode;
using tmk::SafetyDefaults;

namespace {

// Gives 0 when the file cannot be examined, which never equals the expected 0600, so a missing
// file fails the check. The mask drops the file type and leaves the permission bits.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// The tests put bytes at statePath(), call open() to load them, and move the fixture's clock
// through now. That clock also names set-aside files, to the second.
class StateFile : public tmk::test::StoreFixture {};

TEST_F(StateFile, LoadsWhatTheFormAllowsAndNothingElse)
{
    // The braces are left out so a case can add further keys before closing the object.
    const QByteArray four = R"("connections":[{"name":"kept"}],"vault":[],"rules":[],"clients":[])";
    // Partly: what decodes loads, the rest keeps its fallback, and the user is told.
    enum Loads { Whole, Partly, Nothing };
    struct Case {
        const char* name;
        QByteArray text;
        Loads loads;
        // Stays empty for the Nothing cases, whose branch below does not call it; calling an empty
        // std::function throws.
        std::function<void(const tmk::Store&)> check;
    };
    // The size is asserted before the first record is read. The assertion leaves only this lambda,
    // so the caller's later checks still run.
    const auto keptAlone = [](const tmk::Store& s) {
        ASSERT_EQ(s.allConnections().size(), 1);
        EXPECT_EQ(s.allConnections()[0].name, QStringLiteral("kept"));
    };
    // A missing required list makes the load partial, while a missing optional setting silently
    // takes its default. The same split holds for null: "clients":null is reported, "paused":null
    // simply means false.
    const std::vector<Case> cases = {
        {"the four required keys alone", "{" + four + "}", Whole,
         [](const tmk::Store& s) {
             EXPECT_EQ(s.gatewayMode(), GatewayMode::Automatic);
             EXPECT_EQ(s.approvalTimeout(), 120);
             EXPECT_EQ(s.defaultRowLimit(), 100);
             EXPECT_EQ(s.allowedFolders(), tmk::Store::defaultAllowedFolders());
             EXPECT_EQ(s.safetyDefaults(), SafetyDefaults{});
             EXPECT_TRUE(s.disabledPlugs().isEmpty());
             EXPECT_FALSE(s.paused());
         }},
        {"without clients", R"({"connections":[{"name":"kept"}],"vault":[],"rules":[]})", Partly, keptAlone},
        {"clients null counts as absent", "{" + four.left(four.indexOf("\"clients\"")) + R"("clients":null})", Partly,
         keptAlone},
        {"unknown gateway mode", "{" + four + R"(,"gatewayMode":"turbo","paused":true})", Partly,
         [&](const tmk::Store& s) {
             keptAlone(s);
             EXPECT_EQ(s.gatewayMode(), GatewayMode::Automatic);
             EXPECT_TRUE(s.paused());
         }},
        {"approval timeout 300", "{" + four + R"(,"approvalTimeout":300})", Whole,
         [](const tmk::Store& s) { EXPECT_EQ(s.approvalTimeout(), 300); }},
        {"paused null is false", "{" + four + R"(,"paused":null,"gatewayMode":"full"})", Whole,
         [](const tmk::Store& s) {
             EXPECT_FALSE(s.paused());
             EXPECT_EQ(s.gatewayMode(), GatewayMode::Full);
         }},
        {"empty allowed folders stay empty", "{" + four + R"(,"allowedFolders":[]})", Whole,
         [](const tmk::Store& s) { EXPECT_TRUE(s.allowedFolders().isEmpty()); }},
        {"unknown keys are ignored", "{" + four + R"(,"futureSwitch":{"x":1},"disabledPlugs":["web","web"]})", Whole,
         [](const tmk::Store& s) { EXPECT_EQ(s.disabledPlugs(), QSet<QString>{QStringLiteral("web")}); }},
        {"a row limit of 100.5", "{" + four + R"(,"defaultRowLimit":100.5,"approvalTimeout":300})", Partly,
         [&](const tmk::Store& s) {
             // 100.5 is not rounded or cut to a row limit: that one setting falls back to 100,
             // while the timeout next to it still loads as 300.
             keptAlone(s);
             EXPECT_EQ(s.defaultRowLimit(), 100);
             EXPECT_EQ(s.approvalTimeout(), 300);
         }},
        {"a date with a fraction", R"({"connections":[{"name":"kept","updatedAt":"2026-01-01T00:00:00.5Z"}],"vault":[],"rules":[],"clients":[]})",
         Partly, [](const tmk::Store& s) { EXPECT_TRUE(s.allConnections().isEmpty()); }},
        {"a connection of an unknown kind", R"({"connections":[{"kind":"ftp"},{"name":"kept"}],"vault":[],"rules":[],"clients":[]})",
         Partly, keptAlone},
        {"allowed folders with an entry that is not text", "{" + four + R"(,"allowedFolders":[1,"/srv/a"]})", Partly,
         [&](const tmk::Store& s) {
             // A bad entry costs only itself: of 1 and "/srv/a" the text stays, and the list does
             // not fall back to the default folders.
             keptAlone(s);
             EXPECT_EQ(s.allowedFolders(), QStringList{QStringLiteral("/srv/a")});
         }},
        {"not an object", "[]", Nothing, {}},
        {"not JSON", "{" + four, Nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands still during the loop, so an earlier case's set-aside file would occupy
        // the name the next one needs.
        QDir(folder()).removeRecursively();
        writeState(c.text);
        const tmk::Store& s = open();
        switch (c.loads) {
        case Whole:
            // Whole files have the kept record checked here. Partly cases call the check
            // themselves, because the one with a bad date loses that very record.
            keptAlone(s);
            EXPECT_TRUE(s.loadProblem().isEmpty()) << s.loadProblem().toStdString();
            c.check(s);
            break;
        case Partly:
            EXPECT_TRUE(s.loadProblem().contains(QStringLiteral("Some of your saved settings could not be read")))
                << s.loadProblem().toStdString();
            c.check(s);
            break;
        case Nothing:
            // Nothing of the file is used, so the store shows the values of a fresh start and also
            // reports a problem.
            EXPECT_TRUE(s.allConnections().isEmpty());
            EXPECT_EQ(s.approvalTimeout(), 120);
            EXPECT_FALSE(s.loadProblem().isEmpty());
            break;
        }
    }
}

TEST_F(StateFile, SavedFormIsPrivateSortedEscapedAndInWholeSeconds)
{
    const mode_t previous = ::umask(0); // a careless umask must not widen the file
    tmk::Store& s = open();
    tmk::Connection c = tmk::Connection::make(QStringLiteral("a/b"), tmk::ConnectionKind::Postgres);
    // The save happens inside this call, so the process-wide umask can be put back straight after
    // it.
    s.upsertConnection(c);
    ::umask(previous);

    // With a umask of 0 a file created with mode 0666 would keep it, so 0600 can only come from
    // the store itself.
    EXPECT_EQ(modeOf(statePath()), mode_t(0600));
    const QByteArray text = readFile(statePath());
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_TRUE(text.contains(R"("name":"a\/b")")) << text.constData();
    EXPECT_TRUE(text.contains(R"("updatedAt":"2026-03-01T12:00:00Z")")) << text.constData();
    // The top-level keys in alphabetical order, the order in which they must appear in the text.
    const char* order[] = {"allowedFolders", "approvalTimeout", "clients", "connections", "defaultRowLimit", "defaults",
                           "disabledPlugs", "gatewayMode", "paused", "proxyServers", "rules", "vault"};
    qsizetype last = -1;
    for (const char* key : order) {
        // Quotes and colon are part of the search, so a value or a longer key does not match. A
        // missing key gives -1, which is never greater than last and fails the check as well.
        const qsizetype at = text.indexOf(QByteArray("\"") + key + "\":");
        EXPECT_GT(at, last) << key;
        last = at;
    }
    const auto object = tmk::json::parseObject(text);
    ASSERT_TRUE(object.ok());
    // As many keys as the list above, so the file holds no key that the list leaves out.
    EXPECT_EQ(object->size(), 12);

    // Read back: the fraction of a second is gone, the rest is equal.
    tmk::Store& again = open();
    ASSERT_EQ(again.allConnections().size(), 1);
    // The store stamps the saved record with its own clock, so the local copy takes that time
    // before the two are compared.
    c.updatedAt = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    EXPECT_EQ(again.allConnections()[0], c);
}

TEST_F(StateFile, EachChangeWritesOnceAndNoChangeWritesNothing)
{
    // Paused is true here because that differs from the default, which proves the file was really
    // read.
    writeState(R"({"connections":[],"vault":[],"rules":[],"clients":[],"paused":true})");
    tmk::Store& s = open();
    EXPECT_TRUE(s.paused());
    QSignalSpy writes(&s, &tmk::Store::stateFileWritten);
    // A save would sort the keys and add the missing ones, so unchanged bytes show that loading
    // did not write.
    EXPECT_EQ(readFile(statePath()), QByteArray(R"({"connections":[],"vault":[],"rules":[],"clients":[],"paused":true})"))
        << "loading wrote the file";

    struct Step {
        const char* name;
        std::function<void()> act;
        int writes;
    };
    tmk::Connection c = tmk::Connection::make(QStringLiteral("db"), tmk::ConnectionKind::Mysql);
    tmk::SafetyRule rule;
    // The order matters: the connection is deleted after it was added, and paused goes from the
    // loaded true to false. Saving an equal connection again still counts as a change, whereas
    // deleting something unknown does not.
    const std::vector<Step> steps = {
        {"upsert", [&] { s.upsertConnection(c); }, 1},
        {"upsert again", [&] { s.upsertConnection(c); }, 1},
        {"delete", [&] { s.deleteConnection(c.id); }, 1},
        {"delete an unknown id", [&] { s.deleteConnection(QUuid::createUuid()); }, 0},
        {"delete an unknown rule", [&] { s.deleteRule(QUuid::createUuid()); }, 0},
        {"forget an unknown app", [&] { s.deleteClient(QStringLiteral("nobody")); }, 0},
        {"rule", [&] { s.upsertRule(rule); }, 1},
        {"a setting", [&] { s.setPaused(false); }, 1},
        {"one field inside a setting", [&] { s.updateSafetyDefaults([](SafetyDefaults& d) { d.autoApprove.silent = false; }); }, 1},
        {"row limit", [&] { s.setDefaultRowLimit(500); }, 1},
        {"sync switch saves nothing here", [&] { s.setSyncEnabled(true); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Time and bytes are taken before each step, so a step that should not write is checked on
        // the disk and not only through the signal.
        const QDateTime before = QFileInfo(statePath()).fileTime(QFileDevice::FileModificationTime);
        const QByteArray bytes = readFile(statePath());
        // Empties the spy, so the count below belongs to this step alone.
        writes.clear();
        step.act();
        EXPECT_EQ(writes.count(), step.writes);
        if (step.writes == 0) {
            EXPECT_EQ(QFileInfo(statePath()).fileTime(QFileDevice::FileModificationTime), before);
            EXPECT_EQ(readFile(statePath()), bytes);
        }
    }
    // Opening again reads the values from the file, which shows that the counted writes carried
    // the changes.
    tmk::Store& again = open();
    EXPECT_FALSE(again.safetyDefaults().autoApprove.silent);
    EXPECT_EQ(again.defaultRowLimit(), 500);
    EXPECT_EQ(again.rules().size(), 1);
}

TEST_F(StateFile, UnreadableFileIsKeptAsideByteForByte)
{
    struct Case {
        const char* name;
        QByteArray text;
        bool partly; // what did decode is written back at once
    };
    // The first text holds the byte 0xff, which is not valid UTF-8: a copy made by way of decoded
    // text would alter it. In the second the port is text instead of a number.
    const std::vector<Case> cases = {
        {"not JSON", "{\"connections\": [ \xff oops", false},
        {"a record that does not decode", R"({"connections":[{"name":"prod","port":"5432"}],"vault":[],"rules":[],"clients":[]})", true},
    };
    // The name carries the clock's time in UTC, down to the second.
    const QString kept = statePath() + QStringLiteral(".unreadable-20260301T120000Z");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        writeState(c.text);
        tmk::Store& s = open();
        EXPECT_EQ(readFile(kept), c.text);
        // After a partial load the state file is there again with what could be read. After a file
        // that is not JSON it stays absent until something changes.
        EXPECT_EQ(QFileInfo::exists(statePath()), c.partly) << "set aside before the first save";
        EXPECT_TRUE(s.loadProblem().contains(kept)) << s.loadProblem().toStdString();
        // The message names the kept file but must not repeat values out of it, here the port that
        // did not decode.
        EXPECT_FALSE(s.loadProblem().contains(QStringLiteral("5432")));

        s.upsertConnection(tmk::Connection::make(QStringLiteral("new"), tmk::ConnectionKind::Redis));
        EXPECT_TRUE(QFileInfo::exists(statePath()));
        EXPECT_EQ(readFile(kept), c.text);
        // Exactly the state file and one kept copy: the later save neither sets a second copy
        // aside nor leaves a temporary file under this name. Folders are counted too.
        EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("state.json*")}, QDir::Files | QDir::Dirs).size(), 2);
    }
}

// The file is read straight into the parser's buffer: every shape of file, whatever its size,
// reads as its bytes do.
TEST_F(StateFile, FileReadsAsItsBytesWhateverItsSize)
{
    const QByteArray lists = R"("vault":[],"rules":[],"clients":[])";
    // Grows to about 37 KB: 2000 records of 15 to 18 bytes with a comma before each but the first.
    QByteArray large = "{\"connections\":[";
    for (int i = 0; i < 2000; ++i)
        large += (i ? "," : "") + QByteArray(R"({"name":"db-)") + QByteArray::number(i) + R"("})";
    large += "]," + lists + "}";
    struct Case {
        const char* name;
        QByteArray text;
        qsizetype connections; // -1: the file goes aside
    };
    // White space after the object is allowed, but a second object or a stray bracket spoils the
    // whole file. An empty record {} is valid and counts as one connection.
    const std::vector<Case> cases = {
        {"empty", "", -1},
        {"only white space", " \n", -1},
        {"one byte", "{", -1},
        {"a bare number", "1", -1},
        {"a list", "[]", -1},
        {"two objects", "{} {}", -1},
        {"the least whole file", "{\"connections\":[]," + lists + "}", 0},
        {"with a line end after it", "{\"connections\":[{}]," + lists + "}\n", 1},
        {"a large file", large, 2000},
        {"a large file cut short", large.left(large.size() - 1), -1},
        {"a large file with a byte more", large + "]", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        writeState(c.text);
        tmk::Store& s = open();
        if (c.connections < 0) {
            EXPECT_FALSE(s.loadProblem().isEmpty());
            // Even an empty file is kept, and what is kept has the same bytes as what was read.
            EXPECT_EQ(readFile(statePath() + QStringLiteral(".unreadable-20260301T120000Z")), c.text);
            // Records ahead of the damage do not count: the large file without its last brace
            // gives none of its 2000 connections.
            EXPECT_TRUE(s.allConnections().isEmpty());
        } else {
            EXPECT_TRUE(s.loadProblem().isEmpty()) << s.loadProblem().toStdString();
            EXPECT_EQ(s.allConnections().size(), c.connections);
        }
    }
}

TEST_F(StateFile, WhenSettingAsideFailsNothingIsSavedOverTheFile)
{
    // The mode is a number where text belongs, so the load is partial: the record is read, yet the
    // file has to go aside before a save may replace it.
    const QByteArray damaged = R"({"connections":[{"name":"only copy"}],"vault":[],"rules":[],"clients":[],"gatewayMode":1})";
    writeState(damaged);
    // Something already sits at the set-aside name for this clock's second.
    ASSERT_TRUE(QDir().mkpath(statePath() + QStringLiteral(".unreadable-20260301T120000Z")));
    tmk::Store& s = open();
    EXPECT_FALSE(s.loadProblem().isEmpty());
    EXPECT_TRUE(s.loadProblem().contains(QStringLiteral("not saved"))) << s.loadProblem().toStdString();
    QSignalSpy writes(&s, &tmk::Store::stateFileWritten);
    // The change is taken into memory although it cannot be saved; the last check of this test
    // finds it again.
    s.upsertConnection(tmk::Connection::make(QStringLiteral("new"), tmk::ConnectionKind::Redis));
    s.setPaused(true);
    EXPECT_EQ(writes.count(), 0);
    // The file on disk is still the only full copy, so it has to be untouched after two changes.
    EXPECT_EQ(readFile(statePath()), damaged);

    // A second later the name is free: the file goes aside and saving resumes.
    now = now.addSecs(1);
    // Paused was set to true above, so this is a real change and brings the next attempt to save.
    // That attempt first sets the old file aside under the new second, then writes.
    s.setPaused(false);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(readFile(statePath() + QStringLiteral(".unreadable-20260301T120001Z")), damaged);
    EXPECT_TRUE(s.loadProblem().contains(QStringLiteral(".unreadable-20260301T120001Z"))) << s.loadProblem().toStdString();
    EXPECT_EQ(open().allConnections().size(), 2) << "the record that did load, and the new one";
}

TEST_F(StateFile, AFileAtTheSetAsideNameIsNeverReplaced)
{
    // A regular file, which rename(2) would replace without a word, unlike a folder.
    const QByteArray damaged = R"({"connections":[{"name":"only copy"}],"vault":[],"rules":[],"clients":[],"gatewayMode":1})";
    const QByteArray earlier = "an earlier set-aside copy\n";
    const QString taken = statePath() + QStringLiteral(".unreadable-20260301T120000Z");
    writeState(damaged);
    {
        // The inner block closes the file, so its bytes are on disk before the store opens. It
        // needs the folder, which writing the state file has already provided.
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(earlier), earlier.size());
    }
    tmk::Store& s = open();
    QSignalSpy writes(&s, &tmk::Store::stateFileWritten);
    s.upsertConnection(tmk::Connection::make(QStringLiteral("new"), tmk::ConnectionKind::Redis));
    // With the name taken there is no place for the damaged file, so the store holds back the save
    // instead of choosing which of the two copies to lose.
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(readFile(taken).toStdString(), earlier.toStdString());
    EXPECT_EQ(readFile(statePath()).toStdString(), damaged.toStdString());

    now = now.addSecs(1);
    s.setPaused(true);
    const QString free = statePath() + QStringLiteral(".unreadable-20260301T120001Z");
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(readFile(taken).toStdString(), earlier.toStdString());
    EXPECT_EQ(readFile(free).toStdString(), damaged.toStdString());
    // The state file, the earlier copy and the new one: all three exist side by side.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("state.json*")}, QDir::Files | QDir::Dirs).size(), 3);
}

} // namespace
