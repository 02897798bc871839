// Broken and hostile files dropped into the Sync folder. In every case the held records stay as
// they were, the good records of the same file merge, the process keeps running, and the log
// names keys and reasons, never content.
#include "SyncFixture.h"

#include "support/LogCapture.h"
#include "support/SyncFixtureFiles.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using tmk::Connection;
using tmk::ConnectionKind;
using tmk::test::namesOf;

namespace {

class SyncInput : public tmk::test::SyncFixture {};

QJsonObject record(const Connection& c)
{
    return c.toJson();
}

// Runs a table of dropped files, each against a freshly opened computer that already holds a
// connection, an ask rule and the pause. A case with the good record waits until that record is
// merged; a case with nothing usable waits for the store's write signal. After either wait the
// rules, the defaults and the pause must equal what was held before.
TEST_F(SyncInput, EachBadFileCostsOnlyItself)
{
    const QDateTime then(QDate(2026, 3, 1), QTime(11, 0, 0), Qt::UTC);
    Connection good = Connection::make(QStringLiteral("web-1"), ConnectionKind::Ssh);
    good.host = QStringLiteral("10.0.0.7");
    good.updatedAt = then;
    // Encoded only after host and updatedAt are set, because the merged record is later compared
    // with good as a whole.
    const QJsonObject goodJson = record(good);

    // Starts from a full record and takes out one key, so the missing key is the only thing wrong
    // with it.
    auto without = [&](const char* key) {
        Connection c = Connection::make(QStringLiteral("no key"), ConnectionKind::Ssh);
        c.updatedAt = then;
        QJsonObject o = c.toJson();
        o.remove(QString::fromUtf8(key));
        return o;
    };
    // insert() replaces the value when the key is already there, so the record is off in one value
    // only, such as a port given as the string "22".
    auto with = [&](const char* key, const QJsonValue& value) {
        Connection c = Connection::make(QStringLiteral("odd"), ConnectionKind::Ssh);
        c.updatedAt = then;
        QJsonObject o = c.toJson();
        o.insert(QString::fromUtf8(key), value);
        return o;
    };
    // The brackets balance, 100,000 opened and 100,000 closed in 200,000 bytes, so a parser can
    // refuse this for its depth but not for its syntax.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');

    enum class Arrives { Good, Nothing };
    struct Case {
        const char* name;
        // Called with the store already open, so the file arrives as a change to a running
        // computer and not as part of its start.
        std::function<void(tmk::test::Computer&)> drop;
        Arrives arrives;
    };
    const auto connectionsFile = [](tmk::test::Computer& c) { return c.keyFile(QStringLiteral("tmk.connections")); };
    const auto dropConnections = [&](const QJsonArray& array) {
        // The array is copied into the returned function because the argument is a temporary that
        // is gone when the case runs. The other captures are references to locals that live as
        // long as the test body.
        return [&, array](tmk::test::Computer& c) { drop(connectionsFile(c), dataFile(encoded(array))); };
    };
    const std::vector<Case> cases = {
        {"a sparse 17 MB file",
         [&](tmk::test::Computer& c) {
             // Built under another name in the same folder and then renamed over the key file, so
             // the key never shows a file that is still empty. ftruncate sets the length to
             // 17,000,000 bytes without writing any data.
             const QString aside = c.syncFolder() + QStringLiteral("/.sparse");
             const int fd = ::open(QFile::encodeName(aside).constData(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, 17'000'000), 0);
             ::close(fd);
             ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(connectionsFile(c)).constData()), 0);
         },
         Arrives::Nothing},
        {"a FIFO named as the key",
         [&](tmk::test::Computer& c) {
             // mkfifo fails if the name exists, so the old key file goes first. Nothing ever
             // writes to this FIFO, and a blocking open for reading would wait for a writer until
             // the case times out.
             QFile::remove(connectionsFile(c));
             ASSERT_EQ(::mkfifo(QFile::encodeName(connectionsFile(c)).constData(), 0600), 0);
         },
         Arrives::Nothing},
        {"a symbolic link to /dev/zero named as the key",
         [&](tmk::test::Computer& c) {
             // symlink also needs a free name. /dev/zero has no end, so a read up to end of file
             // would not return.
             QFile::remove(connectionsFile(c));
             ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(connectionsFile(c)).constData()), 0);
         },
         Arrives::Nothing},
        {"a data value that is not an array",
         [&](tmk::test::Computer& c) { drop(connectionsFile(c), dataFile(R"({"connections":[]})")); }, Arrives::Nothing},
        {"an array nested 100,000 deep",
         [&](tmk::test::Computer& c) { drop(connectionsFile(c), dataFile(deep)); }, Arrives::Nothing},
        {"one undecodable record among good ones",
         dropConnections({with("kind", QStringLiteral("mainframe")), goodJson, with("port", QStringLiteral("22"))}),
         Arrives::Good},
        {"records without id or updatedAt", dropConnections({without("id"), goodJson, without("updatedAt")}), Arrives::Good},
        {"a record dated in the year 2999",
         dropConnections({with("updatedAt", QStringLiteral("2999-01-01T00:00:00Z")), goodJson}), Arrives::Good},
        {"hosts and users that ssh would read as options",
         dropConnections({with("host", QStringLiteral("-oProxyCommand=touch /tmp/x")),
                          with("username", QStringLiteral("-oProxyCommand=x")),
                          with("sshConfigHost", QStringLiteral("-F/dev/null")), goodJson}),
         Arrives::Good},
        {"a defaults object missing a key, and a paused flag of \"yes\"",
         [&](tmk::test::Computer& c) {
             // Denies every risk in all four tiers, far from the defaults held here. If any part
             // of the incomplete object were taken, the later comparison of safetyDefaults would
             // show it.
             tmk::SafetyDefaults strict;
             strict.dev = strict.staging = strict.prod = strict.local = {
                 {tmk::Risk::Read, tmk::RuleAction::Deny}, {tmk::Risk::Write, tmk::RuleAction::Deny},
                 {tmk::Risk::Destructive, tmk::RuleAction::Deny}};
             QJsonObject truncated = strict.toJson();
             truncated.remove(QStringLiteral("autoApprove"));
             drop(c.keyFile(QStringLiteral("tmk.defaults")), dataFile(encoded(truncated)));
             // The store is paused before the drop, so reading this string as false would lift the
             // pause and fail the check below.
             drop(c.keyFile(QStringLiteral("tmk.paused")), R"({"type":"bool","value":"yes"})");
             // Dropped last: the test waits for this record, and by then the two bad files are
             // already in the folder.
             drop(connectionsFile(c), dataFile(encoded(QJsonArray{goodJson})));
         },
         Arrives::Good},
        {"a sync tool's conflict copy beside a key file",
         [&](tmk::test::Computer& c) {
             tmk::SafetyRule allowAll;
             allowAll.upTo = tmk::Risk::Destructive;
             allowAll.updatedAt = then;
             // The file name starts with a real key but goes on after it. The rule inside must not
             // reach the rule list, which is compared with its earlier copy.
             drop(c.keyFile(QStringLiteral("tmk.rules.sync-conflict-20261231-120000-ABCDEFG")),
                  dataFile(encoded(QJsonArray{allowAll.toJson()})));
             drop(connectionsFile(c), dataFile(encoded(QJsonArray{goodJson})));
         },
         Arrives::Good},
    };

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tmk::test::Computer b;
        // A folder of its own for each case, case1, case2 and so on, so no state or key file
        // carries over from the case before.
        b.folder = root.filePath(QStringLiteral("case%1/Tandemark").arg(++n));
        b.open();
        Connection kept = Connection::make(QStringLiteral("kept"), ConnectionKind::Postgres);
        b.store->upsertConnection(kept);
        // The pause and the ask rule are set so that a bad file has something to undo; an
        // untouched store could hide a loss.
        b.store->setPaused(true);
        tmk::SafetyRule rule;
        rule.action = tmk::RuleAction::Ask;
        b.store->upsertRule(rule);
        // Taken after the setup and before the drop, as the reference for every comparison below.
        const auto connections = b.store->allConnections();
        const auto rules = b.store->allRules();
        const auto defaults = b.store->safetyDefaults();

        tmk::test::LogCapture log("tmk.sync");
        QSignalSpy pulled(b.store.get(), &tmk::Store::stateFileWritten);
        c.drop(b);
        if (c.arrives == Arrives::Good) {
            // Two means the kept connection and the good one. A bad record that slipped in beside
            // them would make three, and the wait would run out after 10 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(b.store->connections().size() == 2, 10000);
            // Stops here if the good record is absent, since the next line dereferences the
            // optional.
            ASSERT_TRUE(b.store->connection(good.id).has_value());
            EXPECT_EQ(*b.store->connection(good.id), good);
            // The merge must leave the held record unchanged and still in first place.
            EXPECT_EQ(b.store->allConnections().first(), connections.first());
        } else {
            // With no new record to look for, the write signal is what tells that the store has
            // dealt with the drop; without it the unchanged list would prove nothing.
            ASSERT_TRUE(pulled.wait(10000));
            EXPECT_EQ(b.store->allConnections(), connections);
        }
        EXPECT_EQ(b.store->allRules(), rules);
        EXPECT_EQ(b.store->safetyDefaults(), defaults);
        EXPECT_TRUE(b.store->paused());
        // Bad input is not parked as a question for the user either.
        EXPECT_TRUE(b.store->heldSafetyChanges().isEmpty());
        // These words occur only in the values of refused records, so finding one in a log line
        // means that content leaked.
        for (const QString& line : log.lines()) {
            EXPECT_FALSE(line.contains(QLatin1String("ProxyCommand")) || line.contains(QLatin1String("mainframe"))
                         || line.contains(QLatin1String("2999")))
                << line.toStdString();
        }
        // The record with the unknown kind stands first in its array, so the log must name it by
        // index 0 and by its key.
        if (c.arrives == Arrives::Good && QByteArray(c.name).startsWith("one undecodable")) {
            EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QLatin1String("Refused record 0 of tmk.connections")))
                << log.lines().join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST_F(SyncInput, AHalfWrittenFileAppliesOnceComplete)
{
    a.open();
    a.store->upsertConnection(Connection::make(QStringLiteral("kept"), ConnectionKind::Redis));
    const auto held = a.store->allConnections();
    Connection good = Connection::make(QStringLiteral("web-1"), ConnectionKind::Ssh);
    good.updatedAt = a.now;
    // The file repeats the held record and adds a new one, so the complete version changes the
    // list by one connection only.
    const QByteArray whole = dataFile(encoded(QJsonArray{held.first().toJson(), good.toJson()}));

    // Written in place, as a careless tool would: first half, then the rest.
    QFile file(a.keyFile(QStringLiteral("tmk.connections")));
    waitForPull(*a.store, [&] {
        // Opens the key file itself and empties it, so the store can see the partial content,
        // which a rename would hide.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(whole.size() / 2));
        // Without the flush the first half could stay in QFile's buffer, and there would be no
        // half file to pull.
        file.flush();
    });
    EXPECT_EQ(a.store->allConnections(), held);
    waitForPull(*a.store, [&] {
        // The file is still open, so writing goes on where the first half ended. left() and mid()
        // cut at the same index: 101 bytes would split into 50 and 51, with none lost or doubled.
        file.write(whole.mid(whole.size() / 2));
        file.close();
    });
    EXPECT_EQ(namesOf(a.store->connections()), (QStringList{QStringLiteral("kept"), QStringLiteral("web-1")}));
}

TEST_F(SyncInput, TheDemoFilesAreInStepAndDoWhatTheySay)
{
    // The checked-in files are what the folder store writes today.
    const QString fresh = root.filePath(QStringLiteral("fixtures"));
    tmk::test::writeSyncFixtures(fresh);
    const QString checkedIn = QStringLiteral(TMK_SOURCE_DIR "/tests/state/fixtures/sync");
    for (const char* file : {"other-computer/tmk.connections.json", "hostile/tmk.connections.json"}) {
        SCOPED_TRACE(file);
        // Compared byte for byte, so a change in the stored format fails here until the checked-in
        // files are written again.
        EXPECT_EQ(readFile(fresh + QLatin1Char('/') + QLatin1String(file)), readFile(checkedIn + QLatin1Char('/') + QLatin1String(file)))
            << "run build/tests/sync_fixture_driver tests/state/fixtures/sync";
    }

    // Records from another computer arrive at start; the hostile file adds web-1 and loses nothing.
    QDir().mkpath(a.syncFolder());
    // Copied before the store opens, so the records come in through the start. QFile::copy does
    // not overwrite, so it also fails if the key file is already there.
    ASSERT_TRUE(QFile::copy(checkedIn + QStringLiteral("/other-computer/tmk.connections.json"),
                            a.keyFile(QStringLiteral("tmk.connections"))));
    a.now = QDateTime::currentDateTimeUtc();
    a.open();
    EXPECT_EQ(namesOf(a.store->connections()), (QStringList{QStringLiteral("cache"), QStringLiteral("orders-db")}));
    const auto before = a.store->allConnections();
    waitForPull(*a.store, [&] {
        drop(a.keyFile(QStringLiteral("tmk.connections")), readFile(checkedIn + QStringLiteral("/hostile/tmk.connections.json")));
    });
    EXPECT_EQ(namesOf(a.store->connections()),
              (QStringList{QStringLiteral("cache"), QStringLiteral("orders-db"), QStringLiteral("web-1")}));
    // The two earlier records keep their place and every field; web-1 comes after them.
    EXPECT_EQ(a.store->allConnections().mid(0, 2), before);
}

} // namespace
