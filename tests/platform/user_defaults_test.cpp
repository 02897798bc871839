/*
 * Checks a JSON-backed settings file through its typed readers, its writes and its recovery from
 * content it cannot read. The fixture gives each test a path in a fresh temporary folder, and
 * tests either plant raw bytes there or let the store create the file. Results are mostly
 * confirmed through a second instance on the same path or by reading the bytes, so a value held
 * only in memory would not pass. The last test leaves the scratch folder and uses the shared
 * instance.
 */
#include "platform/Json.h"
#include "platform/PlatformPaths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using tmk::Result;
namespace json = tmk::json;

namespace {

// A scratch config folder per test; each test reads its own defaults file.
class UserDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.isValid());
        // Only the path is set here; the Tandemark folder does not exist yet, so a test that
        // starts with set() also needs the store to create it.
        path = m_scratch.path() + "/Tandemark/defaults.json";
    }

    // Creates the folder and replaces any earlier content. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void writeFile(const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that cannot be opened reads as empty bytes, the same as an empty file.
    QByteArray readFile(const QString& name) const
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // AllEntries is needed because a folder can be set aside as well as a file. A missing parent
    // folder gives an empty list.
    QStringList setAside() const
    {
        return QDir(QFileInfo(path).absolutePath()).entryList({"defaults.json.unreadable-*"}, QDir::AllEntries | QDir::System);
    }

    QString path;

private:
    QTemporaryDir m_scratch;
};

} // namespace

// The first instance is gone before the second one opens the file, so what is checked has been
// through the disk.
TEST_F(UserDefaults, EachTypeReadsBackOnlyAsItself)
{
    {
        tmk::UserDefaults defaults(path);
        ASSERT_TRUE(defaults.set("flag", true).ok());
        // 2^53 + 1, the first whole number a double cannot hold: passing through one would turn
        // the final 3 into a 2.
        ASSERT_TRUE(defaults.set("count", qint64(9007199254740993LL)).ok());
        ASSERT_TRUE(defaults.set("ratio", 2.5).ok());
        ASSERT_TRUE(defaults.set("name", "a/b").ok());
        ASSERT_TRUE(defaults.set("items", QJsonArray{1, "x"}).ok());
        ASSERT_TRUE(defaults.set("window", QJsonObject{{"w", 800}}).ok());
        ASSERT_TRUE(defaults.set("nothing", QJsonValue::Null).ok());
    }
    // A fresh instance reads what the first one wrote.
    const tmk::UserDefaults defaults(path);
    // One row per key, with the readers that must give a value. A whole number answers to both
    // integer() and number(), while a stored null and a key never written answer to none.
    struct Case {
        const char* key;
        bool isBool, isInteger, isNumber, isText, isList, isDictionary;
    };
    const std::vector<Case> cases = {
        {"flag", true, false, false, false, false, false},
        {"count", false, true, true, false, false, false},
        {"ratio", false, false, true, false, false, false},
        {"name", false, false, false, true, false, false},
        {"items", false, false, false, false, true, false},
        {"window", false, false, false, false, false, true},
        {"nothing", false, false, false, false, false, false},
        {"absent", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.boolValue(c.key).has_value(), c.isBool);
        EXPECT_EQ(defaults.integer(c.key).has_value(), c.isInteger);
        EXPECT_EQ(defaults.number(c.key).has_value(), c.isNumber);
        EXPECT_EQ(defaults.text(c.key).has_value(), c.isText);
        EXPECT_EQ(defaults.list(c.key).has_value(), c.isList);
        EXPECT_EQ(defaults.dictionary(c.key).has_value(), c.isDictionary);
    }
    EXPECT_EQ(defaults.boolValue("flag"), true);
    EXPECT_EQ(defaults.integer("count"), 9007199254740993LL);
    EXPECT_EQ(defaults.number("ratio"), 2.5);
    EXPECT_EQ(defaults.text("name"), QString("a/b"));
    EXPECT_EQ(defaults.list("items"), (QJsonArray{1, "x"}));
    EXPECT_EQ(defaults.dictionary("window"), (QJsonObject{{"w", 800}}));
    // The typed readers cannot tell a stored null from a missing key; value() still shows the
    // null.
    EXPECT_TRUE(defaults.value("nothing").isNull());
}

TEST_F(UserDefaults, HandWrittenValuesOfTheWrongTypeReadAsAbsent)
{
    // No reader converts: 1 is not true, "5" is not 5 and true is not 1. 1e300 is a number but
    // lies far beyond the range of qint64, so only number() gives it.
    writeFile(R"({"flag": 1, "count": "5", "big": 1e300, "ratio": true, "name": 3})");
    const tmk::UserDefaults defaults(path);
    EXPECT_FALSE(defaults.boolValue("flag").has_value());
    EXPECT_FALSE(defaults.integer("count").has_value());
    EXPECT_FALSE(defaults.integer("big").has_value());
    EXPECT_EQ(defaults.number("big"), 1e300);
    EXPECT_FALSE(defaults.number("ratio").has_value());
    EXPECT_FALSE(defaults.text("name").has_value());
}

TEST_F(UserDefaults, WritesAtomicallyWithOwnerOnlyMode)
{
    writeFile(R"({"keep": "yes"})");
    // Starts from a file that others may read, so the 0600 found later must come from the write
    // and not from how the file was created.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
    tmk::UserDefaults defaults(path);
    // Keys are set out of order, b before a and z before y, so that the order found in the file
    // comes from sorting.
    ASSERT_TRUE(defaults.set("b", 1).ok());
    ASSERT_TRUE(defaults.set("a", QJsonObject{{"z", 1}, {"y", 2}}).ok());
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QByteArray bytes = readFile(path);
    EXPECT_EQ(json::parse(bytes).valueOr({}), QJsonValue(QJsonObject{{"a", QJsonObject{{"y", 2}, {"z", 1}}}, {"b", 1}, {"keep", "yes"}}));
    // indexOf gives -1 for a missing key, which would also count as less; the comparison above has
    // already shown that both keys are there.
    EXPECT_LT(bytes.indexOf("\"a\""), bytes.indexOf("\"b\""));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1);

    ASSERT_TRUE(defaults.remove("keep").ok());
    EXPECT_FALSE(tmk::UserDefaults(path).text("keep").has_value());
}

TEST_F(UserDefaults, ValueJsonCannotHoldIsRefusedAndNothingChanges)
{
    tmk::UserDefaults defaults(path);
    ASSERT_TRUE(defaults.set("ok", 1).ok());
    EXPECT_FALSE(defaults.set("bad", std::numeric_limits<double>::quiet_NaN()).ok());
    // Here the infinity sits inside an array, so checking only the outermost value would let it
    // through.
    EXPECT_FALSE(defaults.set("bad", QJsonArray{std::numeric_limits<double>::infinity()}).ok());
    EXPECT_FALSE(defaults.number("bad").has_value());
    EXPECT_FALSE(defaults.list("bad").has_value());
    EXPECT_EQ(json::parse(readFile(path)).valueOr({}), QJsonValue(QJsonObject{{"ok", 1}}));
}

TEST_F(UserDefaults, UnreadableFileIsSetAsideBeforeTheNextWrite)
{
    // Empty content stands for a folder, which is why the "empty file" row holds a single space.
    struct Case {
        const char* name;
        QByteArray content; // empty: a folder stands where the file should be
    };
    const std::vector<Case> cases = {
        {"broken JSON", "{\"flag\": tru"},
        {"not an object", "[1, 2]"},
        {"empty file", " "},
        {"invalid UTF-8", "{\"a\": \"\xff\"}"},
        {"a folder", {}},
    };
    const QRegularExpression name("^defaults\\.json\\.unreadable-\\d{8}T\\d{6}Z$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left, so the count of set-aside entries starts from zero.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        if (c.content.isEmpty()) {
            // Makes a directory at the very path of the defaults file.
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            writeFile(c.content);
        }

        tmk::UserDefaults defaults(path);
        EXPECT_FALSE(defaults.boolValue("flag").has_value());
        // Reading alone never moves it.
        EXPECT_TRUE(setAside().isEmpty());

        ASSERT_TRUE(defaults.set("flag", false).ok());
        const QStringList moved = setAside();
        ASSERT_EQ(moved.size(), 1);
        EXPECT_TRUE(name.match(moved.first()).hasMatch()) << moved.first().toStdString();
        const QString movedPath = QFileInfo(path).absolutePath() + "/" + moved.first();
        // A set-aside folder has no bytes to compare; for the other rows the content must survive
        // the move unchanged.
        if (!c.content.isEmpty()) {
            EXPECT_EQ(readFile(movedPath), c.content);
        }
        // Comparing with false also proves the key is present, since an empty optional does not
        // equal false.
        EXPECT_EQ(tmk::UserDefaults(path).boolValue("flag"), false);

        // Later writes leave the set-aside copy alone.
        ASSERT_TRUE(defaults.set("flag", true).ok());
        EXPECT_EQ(setAside().size(), 1);
    }
}

// The shared instance writes in the real config folder rather than the scratch one, so the probe
// key is removed again at the end.
TEST_F(UserDefaults, SharedUsesTheConfigFolder)
{
    tmk::UserDefaults& shared = tmk::UserDefaults::shared();
    EXPECT_EQ(shared.filePath(), tmk::PlatformPaths::configFolder().valueOr({}) + "/defaults.json");
    ASSERT_TRUE(shared.set("probe", "x").ok());
    EXPECT_EQ(tmk::UserDefaults(shared.filePath()).text("probe"), QString("x"));
    ASSERT_TRUE(shared.remove("probe").ok());
}
