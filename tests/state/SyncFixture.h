#pragma once

// Two computers for the sync tests: each a Store over its own data folder, with its own
// key-value store (the folder store in <data folder>/Sync, or one side of a MemoryKeyValueStore
// pair), a recording relay and a clock the test moves. rsync copies one Sync folder onto the
// other as a sync tool would: a hidden temporary file renamed into place.

#include "support/MemoryKeyValueStore.h"
#include "support/RecordingRelay.h"
#include "StoreFixture.h"

#include "platform/FolderKeyValueStore.h"
#include "platform/PlatformPaths.h"
#include "state/SharedJSON.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>

namespace tmk::test {

struct Computer {
    QString folder;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    bool syncOn = true;
    QList<bool> switchWrites;
    RecordingRelay relay;
    KeyValueSync* kvs = nullptr;
    std::unique_ptr<Store> store;

    QString syncFolder() const { return folder + QStringLiteral("/Sync"); }
    QString keyFile(const QString& key) const { return syncFolder() + QLatin1Char('/') + key + QStringLiteral(".json"); }

    Store& open(KeyValueSync* keyValueStore = nullptr)
    {
        store.reset();
        PlatformPaths::makeFolder(folder);
        Store::Options options;
        options.dataFolder = folder;
        options.clock = [this] { return now; };
        kvs = keyValueStore ? keyValueStore : new FolderKeyValueStore(syncFolder());
        options.keyValueStore = kvs;
        options.syncSwitch = [this] { return std::optional<bool>(syncOn); };
        options.syncSwitchWriter = [this](bool on) { switchWrites << on; };
        options.relay = &relay;
        store = std::make_unique<Store>(std::move(options));
        return *store;
    }
    void tick(int seconds = 1) { now = now.addSecs(seconds); }
};

class SyncFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        a.folder = root.filePath(QStringLiteral("a/Tandemark"));
        b.folder = root.filePath(QStringLiteral("b/Tandemark"));
    }
    void TearDown() override
    {
        a.store.reset();
        b.store.reset();
        StoreFixture::TearDown();
    }

    // rsync -a of one Sync folder onto the other; waits for the receiving store's pull.
    void copySync(Computer& from, Computer& to)
    {
        QSignalSpy pulled(to.store.get(), &Store::stateFileWritten);
        runRsync(from.syncFolder(), to.syncFolder());
        ASSERT_TRUE(pulled.count() > 0 || pulled.wait(10000)) << "the receiving store never pulled";
    }
    static void runRsync(const QString& from, const QString& to)
    {
        // --checksum: two edits of one size within one second would pass rsync's size-and-time
        // check, where a sync tool compares content.
        QProcess rsync;
        rsync.start(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--checksum"), from + QLatin1Char('/'), to + QLatin1Char('/')});
        ASSERT_TRUE(rsync.waitForFinished(30000));
        ASSERT_EQ(rsync.exitCode(), 0) << rsync.readAllStandardError().toStdString();
    }

    // Drops a file into a Sync folder the way a sync tool would: written aside, renamed in.
    static void drop(const QString& path, const QByteArray& bytes)
    {
        const QString aside = QFileInfo(path).path() + QStringLiteral("/.incoming.tmp");
        QFile file(aside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
    }
    // The folder store's form of a data value.
    static QByteArray dataFile(const QByteArray& value)
    {
        return QByteArray("{\"type\":\"data\",\"value\":\"") + value.toBase64() + "\"}";
    }
    static QByteArray encoded(const QJsonValue& value) { return sharedJSON::encode(value).value(); }

    // Waits for the store's next pull after something was dropped into its folder.
    static void waitForPull(Store& store, const std::function<void()>& change)
    {
        QSignalSpy pulled(&store, &Store::stateFileWritten);
        change();
        ASSERT_TRUE(pulled.wait(10000)) << "the store never pulled";
    }

    Computer a;
    Computer b;
};

inline QStringList namesOf(const QList<Connection>& list)
{
    QStringList names;
    for (const Connection& c : list)
        names << c.name;
    return names;
}

struct FileStamp {
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

inline FileStamp stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace tmk::test
