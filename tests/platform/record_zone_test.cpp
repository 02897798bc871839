// The folder-backed record zone: account and zone, changes and tokens, outside input, sharing.
#include "platform/FolderKeyValueStore.h"
#include "platform/FolderRecordZone.h"
#include "support/TaskWait.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tmk::ZoneChanges;
using tmk::ZoneError;
using tmk::ZoneRecord;
using tmk::ZoneValue;
using tmk::test::waitForTask;

namespace {

// One record with a field of each kind the zone stores, so comparing it after a fetch checks every
// encoding at once.
ZoneRecord record(QString name, QString text = QStringLiteral("hello"))
{
    ZoneRecord r{QStringLiteral("Event"), name, {}};
    r.set(QStringLiteral("title"), ZoneValue::string(text));
    // This is -(2^53 + 1), which a double cannot hold: a number read through one would come back
    // ending in 992.
    r.set(QStringLiteral("risk"), ZoneValue::int64(-9007199254740993));
    // Milliseconds, 2026-03-20T10:15:30.250Z; the 250 shows whether the fraction survives.
    r.set(QStringLiteral("startedAt"),
          ZoneValue::dateTime(QDateTime::fromMSecsSinceEpoch(1774001730'250, Qt::UTC)));
    // The length is given because the data starts with a zero byte, at which a plain literal would
    // end.
    r.set(QStringLiteral("signature"), ZoneValue::data(QByteArray("\x00\xff", 2)));
    r.set(QStringLiteral("payload"), ZoneValue::asset(QByteArray("{\"a\":1}")));
    return r;
}

// Permission bits only. If stat fails the zeroed struct gives 0, which matches none of the modes
// the tests expect.
int mode(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Gives each test its own temporary folder and short, blocking forms of the zone's coroutines. The
// fixture has the same name as the class under test, which is why that one is written with tmk::
// in front.
class FolderRecordZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the path is set; creating the folder is left to the zone, and AccountAndZone checks
        // the mode it gets.
        sync = dir.filePath(QStringLiteral("Sync"));
    }
    // Every call makes a new object on the same folder, so two of them see each other's files.
    // batch is the most records one fetch delivers.
    std::unique_ptr<tmk::FolderRecordZone> zone(int batch = 200)
    {
        return std::make_unique<tmk::FolderRecordZone>(sync, tmk::FolderRecordZone::Options{batch, 50});
    }
    // No token asks for everything. An error is recorded as a failure and yields empty changes, so
    // the calling test runs on.
    static ZoneChanges fetch(tmk::FolderRecordZone& z, std::optional<QByteArray> token = std::nullopt)
    {
        auto result = waitForTask(z.fetchChanges(token));
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message.toStdString());
        return result.ok() ? result.value() : ZoneChanges{};
    }
    // Must return void for ASSERT_TRUE to compile, and a failure there leaves only this helper,
    // not the test.
    static void save(tmk::FolderRecordZone& z, QList<ZoneRecord> records, QStringList remove = {})
    {
        auto done = waitForTask(z.modify(records, remove));
        ASSERT_TRUE(done.ok()) << done.error().message.toStdString();
    }
    // Sorted, so the comparisons do not depend on the order within one fetch.
    static QStringList names(const ZoneChanges& changes)
    {
        QStringList out;
        for (const auto& m : changes.modified)
            out << m.name;
        out.sort();
        return out;
    }
    // Puts bytes in the zone folder without going through the zone. QFile creates no folders, so
    // saveZone has to come first.
    void writeRaw(const QString& fileName, const QByteArray& bytes)
    {
        QFile file(QDir(sync + "/zones/Tandemark").filePath(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    QString sync;
};


TEST_F(FolderRecordZone, AccountAndZone)
{
    auto z = zone();
    EXPECT_EQ(waitForTask(z->accountStatus()).value(), tmk::RecordZone::Account::Available);
    EXPECT_EQ(mode(sync), 0700);

    ::chmod(QFile::encodeName(sync).constData(), 0770);
    // Any access for the group makes the account unavailable, and saveZone then refuses too, until
    // the mode is back at 0700.
    EXPECT_EQ(waitForTask(z->accountStatus()).value(), tmk::RecordZone::Account::NotAvailable);
    EXPECT_EQ(waitForTask(z->saveZone()).error().code, ZoneError::Code::NotAuthenticated);
    ::chmod(QFile::encodeName(sync).constData(), 0700);
    // Only root can give the folder to another user. The mode is right at this point, so the owner
    // alone causes the refusal, and the folder is handed back for the rest of the test.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(sync).constData(), 65534, 65534), 0);
        EXPECT_EQ(waitForTask(z->accountStatus()).value(), tmk::RecordZone::Account::NotAvailable);
        ASSERT_EQ(::chown(QFile::encodeName(sync).constData(), 0, 0), 0);
    }

    ASSERT_TRUE(waitForTask(z->saveZone()).ok());
    QFile zoneFile(z->zoneFolder() + "/zone.json");
    ASSERT_TRUE(zoneFile.open(QIODevice::ReadOnly));
    const QByteArray epoch = zoneFile.readAll();
    // Closed so that the same QFile can be opened again and read from the start, after the second
    // saveZone.
    zoneFile.close();
    ASSERT_TRUE(waitForTask(z->saveZone()).ok());
    ASSERT_TRUE(zoneFile.open(QIODevice::ReadOnly));
    // Saving an existing zone must not touch zone.json: new contents would expire every token
    // handed out before.
    EXPECT_EQ(zoneFile.readAll(), epoch);

    save(*z, {record(QStringLiteral("A"))});
    EXPECT_EQ(mode(sync + "/zones"), 0700);
    EXPECT_EQ(mode(z->zoneFolder()), 0700);
    EXPECT_EQ(mode(z->zoneFolder() + "/A.record"), 0600);
    EXPECT_EQ(mode(z->zoneFolder() + "/zone.json"), 0600);

    // The key-value store beside the zone and the zone do not read each other's files.
    tmk::FolderKeyValueStore keys(sync);
    keys.setData(QStringLiteral("tmk.connections"), "[]");
    // zone.json lies in the same tree as the store's data, yet must not appear as a key named
    // zone.
    EXPECT_FALSE(keys.hasValue(QStringLiteral("zone")));
    const ZoneChanges all = fetch(*z);
    EXPECT_EQ(names(all), QStringList{"A"});
    ASSERT_TRUE(all.modified[0].record.ok());
    EXPECT_EQ(all.modified[0].record.value(), record(QStringLiteral("A")));
}

TEST_F(FolderRecordZone, ChangesSinceATokenAndInBatches)
{
    auto z = zone();
    ASSERT_TRUE(waitForTask(z->saveZone()).ok());
    save(*z, {record("A"), record("B"), record("C")});
    const ZoneChanges first = fetch(*z);
    EXPECT_EQ(names(first), (QStringList{"A", "B", "C"}));
    EXPECT_FALSE(first.moreComing);

    // One modify changes B, adds D and removes C. A is untouched and so must be absent from the
    // next fetch.
    save(*z, {record("B", "changed"), record("D")}, {"C"});
    const ZoneChanges second = fetch(*z, first.token);
    EXPECT_EQ(names(second), (QStringList{"B", "D"}));
    EXPECT_EQ(second.deleted, QStringList{"C"});
    EXPECT_TRUE(fetch(*z, second.token).modified.isEmpty());

    // The same size and the old mtime back: still a change.
    const QString path = z->zoneFolder() + "/A.record";
    QFile::copy(path, dir.filePath("stamp"));
    save(*z, {record("A", "HELLO")});
    ASSERT_EQ(QProcess::execute("touch", {"-r", dir.filePath("stamp"), path}), 0);
    const ZoneChanges third = fetch(*z, second.token);
    EXPECT_EQ(names(third), QStringList{"A"});

    // An old token delivers again, never misses.
    const ZoneChanges stale = fetch(*z, first.token);
    // B and D come from the second save, A from the third, and the removal of C is reported again.
    EXPECT_EQ(names(stale), (QStringList{"A", "B", "D"}));
    EXPECT_EQ(stale.deleted, QStringList{"C"});

    // A second object continues from a token the first one gave out, so tokens are not tied to an
    // object. The batch size limits fetches, not the five records saved in one call.
    auto small = zone(2);
    QList<ZoneRecord> five;
    for (const char* n : {"E", "F", "G", "H", "I"})
        five << record(n);
    save(*small, five);
    ZoneChanges batch = fetch(*small, third.token);
    QStringList seen = names(batch);
    int calls = 1;
    while (batch.moreComing) {
        batch = fetch(*small, batch.token);
        seen << names(batch);
        ++calls;
    }
    // Five records at two a batch are 2, 2 and 1.
    EXPECT_EQ(calls, 3);
    // names sorts only within a batch, so this also proves that the batches themselves follow in
    // name order.
    EXPECT_EQ(seen, (QStringList{"E", "F", "G", "H", "I"}));
}

TEST_F(FolderRecordZone, ErrorsOfTheZoneAndTheToken)
{
    auto z = zone();
    EXPECT_EQ(waitForTask(z->fetchChanges(std::nullopt)).error().code, ZoneError::Code::ZoneNotFound);
    ASSERT_TRUE(waitForTask(z->saveZone()).ok());
    const ZoneChanges first = fetch(*z);
    // An unreadable token gives the same error as one from an earlier epoch.
    EXPECT_EQ(waitForTask(z->fetchChanges(QByteArray("garbage"))).error().code, ZoneError::Code::TokenExpired);

    QFile::remove(z->zoneFolder() + "/zone.json");
    ASSERT_TRUE(waitForTask(z->saveZone()).ok()); // a new epoch
    EXPECT_EQ(waitForTask(z->fetchChanges(first.token)).error().code, ZoneError::Code::TokenExpired);

    QDir(z->zoneFolder()).removeRecursively();
    // The token is out of date as well by now, but the absent zone is what gets reported.
    EXPECT_EQ(waitForTask(z->fetchChanges(first.token)).error().code, ZoneError::Code::ZoneNotFound);
    // modify does not create the zone; only saveZone does.
    EXPECT_EQ(waitForTask(z->modify({record("A")}, {})).error().code, ZoneError::Code::ZoneNotFound);
}

TEST_F(FolderRecordZone, EachBadFileFailsAloneAndHiddenFilesAreNeverRead)
{
    auto z = zone();
    ASSERT_TRUE(waitForTask(z->saveZone()).ok());
    save(*z, {record("GOOD")});
    // Stops just inside the quotes of recordName, so each row goes on with the name and closes the
    // object itself.
    const QByteArray head = R"({"format":1,"recordType":"Event","recordName":")";
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Row> rows{
        {"NOTJSON", "not json at all"},
        {"DEEP", QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"BIGINT", head + R"(BIGINT","fields":{"n":{"int64":9223372036854775808}}})"},
        {"DATE", head + R"(DATE","fields":{"d":{"date":"2026-03-20 10:15:30"}}})"},
        {"TYPE", head + R"(TYPE","fields":{"d":{"float":1.5}}})"},
        {"FORMAT", R"({"format":2,"recordType":"Event","recordName":"FORMAT","fields":{}})"},
        {"COPY", head + R"(ORIGINAL","fields":{}})"},
        {"NOSECONDS", head + R"(NOSECONDS","fields":{"d":{"date":"2026-03-20T10:15:30Z"}}})"},
    };
    for (const Row& row : rows)
        writeRaw(QString::fromLatin1(row.name) + ".record", row.bytes);
    {
        QFile sparse(z->zoneFolder() + "/SPARSE.record");
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // resize sets the length without writing data, so the 17,000,000 zero bytes cost next to
        // no disk space.
        ASSERT_TRUE(sparse.resize(17'000'000));
    }
    // This file and the next hold well-formed records with matching names, so only their file
    // names can keep them out: one starts with a dot, the other goes on after .record.
    writeRaw(".HIDDEN.record", head + R"(.HIDDEN","fields":{}})");
    writeRaw("TEMP.record.Ab12Cd", head + R"(TEMP","fields":{}})");

    const ZoneChanges all = fetch(*z);
    QHash<QString, bool> ok;
    for (const auto& m : all.modified)
        ok.insert(m.name, m.record.ok());
    // The eight rows plus GOOD and SPARSE: a bad file is still listed, with an error in place of
    // its record.
    EXPECT_EQ(ok.size(), int(rows.size()) + 2);
    EXPECT_TRUE(ok.value("GOOD"));
    EXPECT_TRUE(ok.value("NOSECONDS"));
    // contains is needed because value gives false for an absent name too, and a skipped file
    // would pass for a failed one.
    for (const char* bad : {"NOTJSON", "DEEP", "BIGINT", "DATE", "TYPE", "FORMAT", "COPY", "SPARSE"})
        EXPECT_TRUE(ok.contains(bad) && !ok.value(bad)) << bad;
    EXPECT_FALSE(ok.contains(".HIDDEN"));
    EXPECT_FALSE(ok.contains("TEMP"));
}

TEST_F(FolderRecordZone, NamesAreEncodedAndLongOnesRefused)
{
    EXPECT_EQ(tmk::FolderRecordZone::fileNameFor("state"), "state.record");
    // The dots are encoded, so a record name cannot become a path that leads out of the zone
    // folder. The slash in the next name is encoded for the same reason, and é becomes its two
    // UTF-8 bytes.
    EXPECT_EQ(tmk::FolderRecordZone::fileNameFor(".."), "%2E%2E.record");
    EXPECT_EQ(tmk::FolderRecordZone::fileNameFor("a/b é"), "a%2Fb%20%C3%A9.record");
    // An empty result means the name is refused, and modify turns that into an error further down.
    EXPECT_TRUE(tmk::FolderRecordZone::fileNameFor(QString(201, 'x')).isEmpty());
    EXPECT_TRUE(tmk::FolderRecordZone::fileNameFor("").isEmpty());

    auto z = zone();
    ASSERT_TRUE(waitForTask(z->saveZone()).ok());
    save(*z, {record("a/b é"), record("..")});
    EXPECT_EQ(names(fetch(*z)), (QStringList{"..", "a/b é"}));
    EXPECT_FALSE(waitForTask(z->modify({record(QString(201, 'x'))}, {})).ok());
}

TEST_F(FolderRecordZone, SharingThroughASyncToolAndAWatch)
{
    auto here = zone();
    ASSERT_TRUE(waitForTask(here->saveZone()).ok());
    save(*here, {record("A"), record("B")});

    const QString otherSync = dir.filePath("OtherSync");
    // mkpath follows the umask, so the mode is narrowed afterwards to the 0700 an account needs.
    QDir().mkpath(otherSync + "/zones");
    ::chmod(QFile::encodeName(otherSync).constData(), 0700);
    auto rsync = [&] {
        // The slash after the source copies the folder's contents rather than the folder. --delete
        // carries over the removal of A, which the other side can only notice by the file being
        // gone.
        return QProcess::execute("rsync", {"-a", "--delete", here->zoneFolder() + "/", otherSync + "/zones/Tandemark/"});
    };
    ASSERT_EQ(rsync(), 0);
    // saveZone is never called here: zone.json arrives with the copy, so this zone shares the
    // epoch of the first.
    tmk::FolderRecordZone there(otherSync, tmk::FolderRecordZone::Options{200, 50});
    const ZoneChanges first = fetch(there);
    EXPECT_EQ(names(first), (QStringList{"A", "B"}));
    save(*here, {record("C")}, {"A"});
    ASSERT_EQ(rsync(), 0);
    const ZoneChanges second = fetch(there, first.token);
    EXPECT_EQ(names(second), QStringList{"C"});
    EXPECT_EQ(second.deleted, QStringList{"A"});

    // A peer's write is heard once; the zone's own writes are not.
    QSignalSpy heard(here.get(), &tmk::RecordZone::changed);
    save(*here, {record("OWN")});
    // The spy was connected before the save, so 400 quiet milliseconds mean that the zone
    // recognised its own write.
    EXPECT_FALSE(heard.wait(400));
    tmk::FolderRecordZone peer(sync, tmk::FolderRecordZone::Options{200, 50});
    save(peer, {record("PEER")});
    EXPECT_TRUE(heard.wait(3000));
    // Waits once more, so that a late second signal for the same write would still be counted.
    EXPECT_FALSE(heard.wait(400));
    EXPECT_EQ(heard.count(), 1);

    // A child rewriting one record over and over never shows a reader half a file.
    const QString script = QStringLiteral(
        "cd '%1'; for i in $(seq 1 200); do printf '%s' \"$(cat B.record)\" > .B.tmp; mv .B.tmp B.record; done")
                               .arg(here->zoneFolder());
    // Each round writes .B.tmp, a dot file the zone ignores, and renames it over B.record. A
    // rename within one folder is atomic, so a reader finds the old contents or the new.
    QProcess writer;
    writer.start("sh", {"-c", script});
    ASSERT_TRUE(writer.waitForStarted());
    std::optional<QByteArray> token;
    int reads = 0;
    // Reads at least once, even if the child should finish before the loop starts.
    while (writer.state() != QProcess::NotRunning || reads == 0) {
        // Without a token every record is delivered each time, B included.
        const ZoneChanges changes = fetch(*here, std::nullopt);
        for (const auto& m : changes.modified)
            EXPECT_TRUE(m.record.ok()) << m.name.toStdString();
        ++reads;
        // Pauses for up to 5 ms and lets QProcess notice that the child has ended.
        writer.waitForFinished(5);
    }
    writer.waitForFinished(10000);
}

} // namespace
