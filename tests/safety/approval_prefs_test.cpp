/*
 * Runs the approval preferences against a real JSON file in a temporary directory. The fixture
 * owns that directory and reaches the file past the classes under test: it plants content before a
 * UserDefaults is built on it, or reads back what a setter left there. Each test builds
 * UserDefaults first and ApprovalPrefs on top, so the preferences are destroyed before the
 * defaults they were given.
 */
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "safety/ApprovalPrefs.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tmk::ApprovalPrefs;
using tmk::UserDefaults;

namespace {

class Prefs : public ::testing::Test {
protected:
    // A file that can't be opened or doesn't hold a JSON object yields an empty object; a key
    // looked up in it is then undefined and equals no stored row.
    QJsonObject onDisk() const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // ASSERT_TRUE leaves only this helper, not the calling test. The bytes are flushed when file
    // goes out of scope.
    void writeFile(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    // Must stay below dir, whose path its initializer reads.
    QString path = dir.path() + QStringLiteral("/defaults.json");
};

TEST_F(Prefs, FreshDefaults)
{
    UserDefaults defaults(path);
    ApprovalPrefs prefs(defaults);
    EXPECT_TRUE(prefs.showPanel());
    EXPECT_TRUE(prefs.notify());
    EXPECT_TRUE(prefs.sendToPhone());
    EXPECT_EQ(prefs.sound(), "Glass");
    EXPECT_TRUE(prefs.timeSensitive());
    EXPECT_FALSE(prefs.remind());
    EXPECT_FALSE(prefs.silent());
}

// A value of another type reads as the default; stored values of the right type are kept.
TEST_F(Prefs, StoredValuesAndOtherTypes)
{
    // Three keys hold a wrong type. The 0 for ap.timeSensitive is the telling one: it reads as
    // true, the default, and not as a false.
    writeFile(R"({"ap.notify":"no","ap.showPanel":false,"ap.sound":7,"ap.remind":true,"ap.timeSensitive":0})");
    UserDefaults defaults(path);
    ApprovalPrefs prefs(defaults);
    EXPECT_TRUE(prefs.notify());
    EXPECT_FALSE(prefs.showPanel());
    EXPECT_EQ(prefs.sound(), "Glass");
    EXPECT_TRUE(prefs.remind());
    EXPECT_TRUE(prefs.timeSensitive());
}

TEST_F(Prefs, EachWriteLandsAtOnceAndSignals)
{
    UserDefaults defaults(path);
    ApprovalPrefs prefs(defaults);
    QSignalSpy changed(&prefs, &ApprovalPrefs::changed);

    struct Row {
        const char* key;
        std::function<void()> write;
        QJsonValue stored;
    };
    const std::vector<Row> rows{
        {"ap.showPanel", [&] { prefs.setShowPanel(false); }, false},
        {"ap.notify", [&] { prefs.setNotify(false); }, false},
        {"ap.sendToPhone", [&] { prefs.setSendToPhone(false); }, false},
        {"ap.sound", [&] { prefs.setSound(QStringLiteral("None")); }, QStringLiteral("None")},
        {"ap.timeSensitive", [&] { prefs.setTimeSensitive(false); }, false},
        {"ap.remind", [&] { prefs.setRemind(true); }, true},
    };
    int count = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        row.write();
        // Counted after each row, so a setter that signals twice or not at all fails at its own
        // key.
        EXPECT_EQ(changed.size(), ++count);
        // Opens the file afresh, so a value held only in memory would fail here.
        EXPECT_EQ(onDisk().value(QString::fromUtf8(row.key)), row.stored);
    }
    // False in FreshDefaults; true now that panel, notification, phone and sound are off, although
    // remind is on.
    EXPECT_TRUE(prefs.silent());

    // "None" is a stored choice, not a missing one.
    UserDefaults again(path);
    ApprovalPrefs reread(again);
    EXPECT_EQ(reread.sound(), "None");
    EXPECT_FALSE(reread.showPanel());
    EXPECT_TRUE(reread.remind());
}

} // namespace
