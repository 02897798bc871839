// The folder-backed key-value store standing in for the cloud key-value store, and the in-memory
// pair that later sync tests use.
#include "platform/FolderKeyValueStore.h"
#include "platform/Threads.h"
#include "support/MemoryKeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the permission bits without the file type. A failed stat gives 0, which matches none of
// the modes expected below, so a missing path fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// Gives each test its own temporary directory. The fixture has the same name as the class under
// test, so the tests have to write tmk::FolderKeyValueStore to reach the store.
class FolderKeyValueStore : public ::testing::Test {
protected:
    QTemporaryDir root;
    // A path below the temporary directory that does not exist at first, so a store opened on it
    // has to create the folder itself.
    QString folder() const { return root.filePath(QStringLiteral("Sync")); }
};

TEST_F(FolderKeyValueStore, TypedValuesRoundTripAndSurviveANewInstance)
{
    tmk::FolderKeyValueStore store(folder());
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The zero, the quotes, the slash and the 0xff byte would all suffer if the data were
    // stored as bare text.
    const QByteArray binary("\x00\x01{\"/\"}\xff", 8);
    store.setData(QStringLiteral("tmk.connections"), binary);
    store.setStringList(QStringLiteral("tmk.disabledPlugs"), {QStringLiteral("web"), QStringLiteral("files/x")});
    store.setStringList(QStringLiteral("empty.list"), {});
    store.setBoolean(QStringLiteral("tmk.paused"), false);
    store.setData(QStringLiteral("gone"), "x");
    store.remove(QStringLiteral("gone"));

    // One expected answer for each typed getter: a value stored as one type must read as absent
    // through the other two.
    struct Case {
        const char* name;
        QString key;
        std::optional<QByteArray> data;
        std::optional<QStringList> list;
        std::optional<bool> flag;
        bool present;
    };
    // An empty list and false are real values, so they must come back as a filled optional and
    // count as present; a removed key looks the same as one that was never set.
    const std::vector<Case> cases = {
        {"data", QStringLiteral("tmk.connections"), binary, std::nullopt, std::nullopt, true},
        {"list", QStringLiteral("tmk.disabledPlugs"), std::nullopt, QStringList{QStringLiteral("web"), QStringLiteral("files/x")}, std::nullopt, true},
        {"empty list", QStringLiteral("empty.list"), std::nullopt, QStringList{}, std::nullopt, true},
        {"false is a value", QStringLiteral("tmk.paused"), std::nullopt, std::nullopt, false, true},
        {"removed", QStringLiteral("gone"), std::nullopt, std::nullopt, std::nullopt, false},
        {"never set", QStringLiteral("tmk.rules"), std::nullopt, std::nullopt, std::nullopt, false},
    };
    // Opened while the first store is still alive, so it can know the values only from what has
    // already reached the folder.
    tmk::FolderKeyValueStore reopened(folder());
    for (const tmk::FolderKeyValueStore* s : {&store, &reopened}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (s == &store ? " (same instance)" : " (new instance)"));
            EXPECT_EQ(s->data(c.key), c.data);
            EXPECT_EQ(s->stringList(c.key), c.list);
            EXPECT_EQ(s->boolean(c.key), c.flag);
            EXPECT_EQ(s->hasValue(c.key), c.present);
        }
    }
}

TEST_F(FolderKeyValueStore, FolderIsPrivateAndFilesOwnerOnly)
{
    tmk::FolderKeyValueStore store(folder());
    // Writes the same key twice, so the checks below see a file that has been replaced, not just
    // created.
    store.setBoolean(QStringLiteral("tmk.paused"), true);
    store.setBoolean(QStringLiteral("tmk.paused"), false);
    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would make the
    // list differ from the single expected name.
    const QStringList files = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files, QStringList{QStringLiteral("tmk.paused.json")});
    EXPECT_EQ(modeOf(QDir(folder()).filePath(files[0])), mode_t(0600));
}

TEST_F(FolderKeyValueStore, AnotherComputersChangeEmitsOnceAndOwnWritesNone)
{
    tmk::FolderKeyValueStore here(folder());
    // What this store held each time it announced a change.
    struct Heard {
        std::optional<bool> paused;
        bool marker;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> heard;
    bool onMain = true;
    QObject::connect(&here, &tmk::KeyValueSync::changedExternally, [&] {
        heard.push_back({here.boolean(QStringLiteral("tmk.paused")), here.hasValue(QStringLiteral("tmk.marker"))});
        onMain = onMain && tmk::isMainThread();
    });
    // A second store of the folder, made after this one, hears each write after it: once it
    // has announced our writes, this store has had its look at them too.
    tmk::FolderKeyValueStore observer(folder());
    bool observed = false;
    QObject::connect(&observer, &tmk::KeyValueSync::changedExternally, [&] {
        observed = observer.hasValue(QStringLiteral("tmk.rules"));
    });
    here.setBoolean(QStringLiteral("tmk.paused"), true);
    // Written after "tmk.paused" on purpose: the observer waits for this key, and by then the
    // earlier write is in the folder too.
    here.setData(QStringLiteral("tmk.rules"), "[]");
    // qWaitFor runs the event loop, which lets change notices arrive, and returns false after 5
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return observed; }, 5000));
    // Own writes are known the moment they are made: looking again finds nothing new.
    here.synchronize();
    EXPECT_TRUE(heard.empty()) << "own writes must not count as another computer's";

    {
        // Plays the other computer. It lives only for this block, and the value goes from true to
        // false, so there is a real change for the first store to find.
        tmk::FolderKeyValueStore there(folder());
        there.setBoolean(QStringLiteral("tmk.paused"), false);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 5000));
    // A later change by the other computer: once it is heard, anything the first one or our
    // own writes still had coming has been heard too.
    {
        tmk::FolderKeyValueStore there(folder());
        there.setData(QStringLiteral("tmk.marker"), "1");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty() && heard.back().marker; }, 5000));
    // The exact sequence matters: one entry for the changed flag, then one for the marker. An
    // extra signal, or one still showing the store's own true, would break the match.
    EXPECT_EQ(heard, (std::vector<Heard>{{false, false}, {false, true}}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(here.boolean(QStringLiteral("tmk.paused")), false);

    // Removal by another computer is a change too.
    QFile::remove(QDir(folder()).filePath(QStringLiteral("tmk.rules.json")));
    // The two entries above are already there, so a third means that the deletion was announced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 3; }, 5000));
    EXPECT_FALSE(here.hasValue(QStringLiteral("tmk.rules")));
}

TEST_F(FolderKeyValueStore, DamagedFileReadsAsAbsentAndStaysUntilTheKeyIsSet)
{
    // No store has been opened yet, so the folder for the damaged file has to be made here.
    QDir().mkpath(folder());
    const QString path = QDir(folder()).filePath(QStringLiteral("tmk.defaults.json"));
    struct Case {
        const char* name;
        QByteArray content;
    };
    // Each content fails at a different stage: parsing the JSON, matching the value to its type,
    // knowing the type, and decoding the data.
    const std::vector<Case> cases = {
        {"not JSON", "{\"type\":\"data\",\"val"},
        {"wrong type for its tag", "{\"type\":\"bool\",\"value\":\"yes\"}"},
        {"unknown tag", "{\"type\":\"number\",\"value\":3}"},
        {"bad base64", "{\"type\":\"data\",\"value\":\"@@@\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The block closes the file, so its content is written out before the store opens the
            // folder.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        tmk::FolderKeyValueStore store(folder());
        EXPECT_EQ(store.data(QStringLiteral("tmk.defaults")), std::nullopt);
        EXPECT_EQ(store.boolean(QStringLiteral("tmk.defaults")), std::nullopt);
        // Writing another key and looking at the folder again must not rewrite or delete the file
        // that could not be read.
        store.setBoolean(QStringLiteral("other"), true);
        store.synchronize();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content) << "the damaged file was touched";
        file.close();
        store.setData(QStringLiteral("tmk.defaults"), "{}");
        // A new store reads the value from the folder, which shows that the damaged file itself
        // was replaced and not just the value in memory.
        EXPECT_EQ(tmk::FolderKeyValueStore(folder()).data(QStringLiteral("tmk.defaults")), QByteArray("{}"));
    }
}

TEST(MemoryKeyValueStore, APairSharesValuesAndTellsTheOtherSide)
{
    auto [first, second] = tmk::test::MemoryKeyValueStore::makePair();
    // makePair hands out plain pointers; each goes straight into a unique_ptr, which deletes it at
    // the end of the test. The spies are declared later and so are destroyed before the stores
    // they watch.
    std::unique_ptr<tmk::test::MemoryKeyValueStore> a(first), b(second);
    QSignalSpy heardByA(a.get(), &tmk::KeyValueSync::changedExternally);
    QSignalSpy heardByB(b.get(), &tmk::KeyValueSync::changedExternally);
    a->setStringList(QStringLiteral("tmk.disabledPlugs"), {QStringLiteral("web")});
    // Keeps the event loop running until the signal arrives, so it may be delivered later than the
    // write. The writing side must hear nothing of its own change.
    QTRY_COMPARE(heardByB.count(), 1);
    EXPECT_EQ(heardByA.count(), 0);
    EXPECT_EQ(b->stringList(QStringLiteral("tmk.disabledPlugs")), QStringList{QStringLiteral("web")});
    // As with the folder store, a list asked for as data reads as absent.
    EXPECT_EQ(b->data(QStringLiteral("tmk.disabledPlugs")), std::nullopt);
}

} // namespace
