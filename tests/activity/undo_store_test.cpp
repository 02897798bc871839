// The undo store over a temporary data folder, the in-memory keyring and a clock the test moves,
// and the store's behaviour while the keyring cannot be read.
#include "activity/UndoStore.h"
#include "platform/Crypto.h"
#include "platform/Json.h"
#include "platform/LibsecretBackend.h"
#include "platform/MemorySecretBackend.h"
#include "platform/PlatformPaths.h"
#include "state/Keychain.h"
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using tmk::MemorySecretBackend;
using tmk::UndoRecord;
namespace crypto = tmk::crypto;

namespace {

// Drives the undo store through saves, loads, marks and keyring failures. A record is sealed with
// AES-GCM under one key from the keyring and written to a file of its own; the tests work on both
// ends, sealing files for the store to load and opening files it wrote. Work started by save() and
// markUsed() may still be running when they return, so flush() is awaited before files or the
// keyring are looked at. Two clocks are moved by hand, one for the age of records and one for the
// keychain's table of lookups.
const QString kAccount = QStringLiteral("undo.encryption.key");

// fromHex() skips characters that are not hex digits instead of failing, so a typo in a literal
// shows only as a wrong length or value.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Bytes and modification time of every file in a folder, to tell "left alone" from "touched".
struct FileState {
    // Both fields are needed: a file rewritten with the same bytes differs only in its time.
    QByteArray bytes;
    qint64 mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

// Keyed by file name, so a file added, removed or renamed shows as a difference too. Hidden files
// are listed as well; subfolders are not.
QMap<QString, FileState> snapshot(const QString& folder)
{
    QMap<QString, FileState> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.absoluteFilePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        struct stat st {};
        ::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st);
        // Seconds are widened to 64 bits before the multiplication, then the nanoseconds are
        // added.
        files.insert(info.fileName(), FileState{file.readAll(), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    return files;
}

// A missing file reads as empty bytes, which aesGcmOpen() refuses, so openFile() gives no record
// for it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces what the file held. It returns void because the ASSERT macros need that, and a failed
// one leaves only this helper, not the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Has the same short name as the class under test, so the store itself is spelled tmk::UndoStore
// throughout the tests.
class UndoStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        backend = std::make_shared<MemorySecretBackend>();
        tmk::Keychain::setBackend(backend);
        // The clock holds a pointer to this fixture, and TearDown() has to clear it before the
        // fixture is gone.
        tmk::Keychain::setClock([this] { return keychainNow; });
    }
    void TearDown() override
    {
        // Checked after every test of the fixture, so each of them also guards the rule that the
        // in-memory keyring is not called on the main thread.
        EXPECT_FALSE(backend->calledOnMainThread()) << "a keyring call ran on the main thread";
        tmk::Keychain::setBackend(nullptr);
        tmk::Keychain::setClock(nullptr);
    }

    // Neither level exists after SetUp(), so a test starts without a folder until seal(),
    // makeFolder() or the store makes it.
    QString folder() const { return temp.filePath(QStringLiteral("Data/Undo")); }
    QString path(const QUuid& id) const { return folder() + QLatin1Char('/') + tmk::UndoStore::fileName(id); }

    // Each call acts as a restart: a new store over the same folder and keyring. The load is
    // awaited, so records() and problem() can be read at once. The store's clock points into the
    // fixture, so a store must not outlive it.
    std::unique_ptr<tmk::UndoStore> makeStore(bool loaded = true)
    {
        auto store = std::make_unique<tmk::UndoStore>(tmk::UndoStore::Options{folder(), [this] { return now; }});
        if (loaded)
            QCoro::waitFor(store->load());
        return store;
    }

    // A record made `age` milliseconds before the store's now, at whole seconds.
    UndoRecord record(qint64 ageMs = 60000, QUuid eventID = QUuid::createUuid()) const
    {
        // The id is left to the constructor. Tests write several records side by side under names
        // made from it, so it has to differ for each.
        UndoRecord r;
        r.eventID = eventID;
        r.kind = UndoRecord::Kind::sql;
        r.connectionID = QUuid::createUuid();
        r.connectionName = QStringLiteral("orders");
        r.summary = QStringLiteral("Put back 1 row in orders");
        r.statements = {QStringLiteral("UPDATE orders SET total = 5 WHERE id = 1")};
        // An age of 500 ms gives 09:29:59.500, and the file keeps only 09:29:59; such a record
        // would not compare equal after a reload.
        r.createdAt = now.addMSecs(-ageMs);
        return r;
    }

    // Reads the backend directly, past the keychain's table and past a set lookup error, so a test
    // can look at the key while the keyring counts as locked. Empty when there is no item.
    QByteArray key() const
    {
        const auto item = backend->item(kAccount);
        return item ? item->data : QByteArray();
    }

    // A key in the keyring and a record sealed under it, as an earlier run left them.
    void seedKey() { backend->putItem(kAccount, {hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), false}); }
    // Writes a file without the store. Call seedKey() first unless `under` is given, as there is
    // no key to seal with otherwise. `name` replaces the regular file name, for files the store
    // should pass over.
    void seal(const UndoRecord& r, const QString& name = {}, QByteArray under = {})
    {
        tmk::PlatformPaths::makeFolder(folder());
        const auto sealed = crypto::aesGcmSeal(under.isEmpty() ? key() : under, *r.encode());
        ASSERT_TRUE(sealed.ok());
        writeBytes(name.isEmpty() ? path(r.id) : folder() + QLatin1Char('/') + name, sealed.value());
    }

    // No record for a missing file, one sealed under another key, a damaged one, or one whose
    // content does not decode; a true result rules out all of these.
    std::optional<UndoRecord> openFile(const QUuid& id) const
    {
        const auto plain = crypto::aesGcmOpen(key(), readAll(path(id)));
        if (!plain)
            return std::nullopt;
        auto r = UndoRecord::decode(plain.value());
        return r ? std::optional<UndoRecord>(r.value()) : std::nullopt;
    }

    // The table must be cleared as well: it can still hold a good answer from before, which would
    // hide the error just set.
    void lockKeyring(const QString& why = QStringLiteral("Cannot get secret of a locked object"))
    {
        backend->setLookupError(why);
        tmk::Keychain::clearTable();
    }
    // The table keeps an answer for 5 s, so 6 s make the next lookup reach the backend again.
    void unlockKeyring()
    {
        backend->setLookupError(std::nullopt);
        keychainNow = keychainNow.addSecs(6); // past the keychain's table
    }

    QTemporaryDir temp;
    std::shared_ptr<MemorySecretBackend> backend;
    // Both clocks start at the same moment but move apart: aging a record does not expire the
    // keychain's table, and the other way round.
    QDateTime now = QDateTime(QDate(2026, 12, 30), QTime(9, 30, 0), Qt::UTC);
    QDateTime keychainNow = QDateTime(QDate(2026, 12, 30), QTime(9, 30, 0), Qt::UTC);
};


// NIST SP 800-38D / the GCM submission's AES-256 cases with a 96-bit IV and no associated data.
TEST_F(UndoStore, SealPassesKnownAnswerVectors)
{
    struct Case {
        const char* name;
        const char* key;
        const char* nonce;
        const char* plain;
        const char* cipher;
        const char* tag;
    };
    const Case cases[] = {
        {"case 13, empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"case 14, one block", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"case 15, four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    // This form of aesGcmSeal() takes the nonce from the caller, which makes the result
    // repeatable; the store's own files get a fresh nonce each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sealed = crypto::aesGcmSeal(hex(c.key), hex(c.nonce), hex(c.plain));
        ASSERT_TRUE(sealed.ok());
        // A box is nonce, ciphertext and tag in a row, so the expected hex is simply the three
        // joined. With an empty text it is 12 + 0 + 16 = 28 bytes.
        EXPECT_EQ(sealed->toHex().toStdString(), (QByteArray(c.nonce) + c.cipher + c.tag).toStdString());
        const auto opened = crypto::aesGcmOpen(hex(c.key), sealed.value());
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened.value(), hex(c.plain));
    }
}

TEST_F(UndoStore, OpenRefusesWhatWasNotSealedUnderTheKey)
{
    const QByteArray key(32, 'k');
    const QByteArray sealed = crypto::aesGcmSeal(key, QByteArrayLiteral("{\"a\":1}")).value();
    // The text {"a":1} has 7 bytes, so the ciphertext fills bytes 12 to 18 of the box and the tag
    // bytes 19 to 34.
    ASSERT_EQ(sealed.size(), 12 + 7 + 16);
    struct Case {
        const char* name;
        QByteArray key;
        QByteArray box;
    };
    QByteArray flipped = sealed;
    // Byte 14 is the third byte of the ciphertext.
    flipped[14] = char(flipped[14] ^ 1);
    QByteArray badTag = sealed;
    badTag[badTag.size() - 1] = char(badTag[badTag.size() - 1] ^ 0x80);
    // 27 bytes is one less than the smallest possible box, a nonce and a tag around nothing.
    const Case cases[] = {
        {"another key", QByteArray(32, 'j'), sealed},
        {"a short key", QByteArray(16, 'k'), sealed},
        {"a flipped ciphertext bit", key, flipped},
        {"a flipped tag bit", key, badTag},
        {"cut by one byte", key, sealed.left(sealed.size() - 1)},
        {"27 bytes", key, sealed.left(27)},
        {"empty", key, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(crypto::aesGcmOpen(c.key, c.box).ok());
    }
    // Sealing refuses a key of the wrong length too, so no box can be made that opening would not
    // take for that reason.
    EXPECT_FALSE(crypto::aesGcmSeal(QByteArray(31, 'k'), QByteArrayLiteral("x")).ok());
}

TEST_F(UndoStore, SavedFileIsNonceCiphertextTagWithItsNameAndModes)
{
    auto store = makeStore();
    const UndoRecord r = record();
    store->save(r);
    QCoro::waitFor(store->flush());

    const QByteArray json = *r.encode();
    const QByteArray first = readAll(path(r.id));
    ASSERT_EQ(first.size(), 12 + json.size() + 16);
    EXPECT_EQ(crypto::aesGcmOpen(key(), first).value(), json);
    // The statement must not be readable in the file.
    EXPECT_FALSE(first.contains(r.statements[0].toUtf8()));

    const QString name = tmk::UndoStore::fileName(r.id);
    // 36 characters of UUID and 5 of ".undo".
    EXPECT_EQ(name.size(), 41);
    EXPECT_EQ(name, r.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".undo"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path(r.id)).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits, including the set-id and sticky
    // bits: the file and its folder are open to their owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Saved again: a fresh nonce, the same JSON inside.
    store->save(r);
    QCoro::waitFor(store->flush());
    const QByteArray second = readAll(path(r.id));
    EXPECT_NE(second, first);
    // GCM loses its protection when a nonce is used twice under one key, so even an unchanged
    // record needs new first 12 bytes.
    EXPECT_NE(second.left(12), first.left(12));
    EXPECT_EQ(crypto::aesGcmOpen(key(), second).value(), json);
    // The name comes from the id, so the second save replaces the first file instead of adding
    // one.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
}

TEST_F(UndoStore, EmptyOrMissingFolderMakesNoKeyAndTheFirstSaveMakesOneDeviceOnlyKey)
{
    for (bool folderExists : {false, true}) {
        SCOPED_TRACE(folderExists ? "empty folder" : "no folder");
        if (folderExists) {
            ASSERT_TRUE(QDir().mkpath(folder()));
        }
        auto store = makeStore();
        EXPECT_TRUE(store->records().isEmpty());
        EXPECT_TRUE(store->problem().isEmpty());
        // Loading alone must not write to the keyring; with nothing to open, a key is not needed
        // yet.
        EXPECT_EQ(backend->storeCount(), 0);
        EXPECT_FALSE(backend->item(kAccount));
        // Clears the folder for the next round, and for the saves below.
        QDir(folder()).removeRecursively();
    }

    auto store = makeStore();
    store->save(record());
    store->save(record());
    QCoro::waitFor(store->flush());
    // The second save is started before the first is awaited, yet both end up under a single key.
    EXPECT_EQ(backend->storeCount(), 1);
    const auto item = backend->item(kAccount);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data.size(), 32);
    EXPECT_FALSE(item->synchronizable);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 2);
}

TEST_F(UndoStore, LoadSkipsOddFilesAndLeavesThemAsTheyAre)
{
    seedKey();
    // Old enough to be deleted, were they read as undo points.
    const qint64 old = 30LL * 24 * 3600 * 1000;
    const UndoRecord expired = record(old);
    // These three are sealed under the right key, so only the name keeps them out; the match on
    // ".undo" minds the case and the end of the name.
    seal(expired, QStringLiteral("x.UNDO"));
    seal(expired, QStringLiteral("x.undo.bak"));
    seal(expired, QStringLiteral("noextension"));
    writeBytes(folder() + QStringLiteral("/27-bytes.undo"), QByteArray(27, 'z'));
    seal(record(old), {}, QByteArray(32, 'o')); // another key
    {
        // Opens under the key and is valid JSON, but lacks a required key, so it fails only at the
        // last step, decoding the record.
        QJsonObject object = record(old).toJson();
        object.remove(QStringLiteral("statements"));
        const QByteArray sealed = crypto::aesGcmSeal(key(), *tmk::json::writeCompact(object)).value();
        writeBytes(folder() + QStringLiteral("/no-statements.undo"), sealed);
    }
    const QByteArray garbage = crypto::aesGcmSeal(key(), QByteArrayLiteral("not json")).value();
    writeBytes(folder() + QStringLiteral("/garbage.undo"), garbage);
    const UndoRecord good = record();
    seal(good);
    // A folder whose name ends like an undo file must not be taken for one.
    QDir(folder()).mkdir(QStringLiteral("sub.undo"));

    const auto before = snapshot(folder());
    auto store = makeStore();
    ASSERT_EQ(store->records().size(), 1);
    EXPECT_EQ(store->records()[0], good);
    // A file that cannot be read as a record is neither deleted nor rewritten, whatever its age,
    // since its age cannot be known.
    EXPECT_EQ(snapshot(folder()), before);
    EXPECT_TRUE(store->problem().isEmpty());
    // seedKey() puts its item in directly and is not counted, so 0 means that the store wrote no
    // key.
    EXPECT_EQ(backend->storeCount(), 0);
}

TEST_F(UndoStore, SevenDaysExactlyStaysAndHalfASecondMoreIsDeleted)
{
    seedKey();
    // Both are stamped before the clock moves, at 09:30:00 and 09:29:59, so one load can keep the
    // first and delete the second.
    const UndoRecord exactly = record(0);
    const UndoRecord older = record(1000);
    seal(exactly);
    seal(older);
    now = now.addMSecs(tmk::UndoStore::lifetimeSeconds * 1000 + 500 - 1000);
    // exactly: 604,799.5 s; older: 604,800.5 s.
    {
        auto store = makeStore();
        ASSERT_EQ(store->records().size(), 1);
        EXPECT_EQ(store->records()[0].id, exactly.id);
        EXPECT_FALSE(QFile::exists(path(older.id)));
    }
    // The remaining record is now exactly 604,800.0 s old, and the limit is still not passed.
    now = now.addMSecs(500);
    auto store = makeStore();
    ASSERT_EQ(store->records().size(), 1) << "604,800 s is not more than seven days";
    EXPECT_TRUE(QFile::exists(path(exactly.id)));
    // Now 604,800.5 s: over the limit by half a second, so the next load deletes the file.
    now = now.addMSecs(500);
    store = makeStore();
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_FALSE(QFile::exists(path(exactly.id)));
}

TEST_F(UndoStore, LoadSortsNewestFirstKeepingTheListingOrderOfEqualTimes)
{
    seedKey();
    // The listing goes by file name: records of one second keep that order.
    QList<UndoRecord> sameSecond;
    for (int i = 0; i < 40; ++i) {
        // Every third record is 5 s old, 14 of the 40, and the other 26 are 60 s old. The ages
        // alternate along the names, so the sort has to move records and still keep the order
        // within each group.
        UndoRecord r = record(i % 3 == 0 ? 5000 : 60000);
        // Padded to 12 digits, so the order of the names is the order of the numbers.
        r.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')));
        seal(r);
        sameSecond.append(r);
    }
    const UndoRecord newest = record(1000);
    const UndoRecord oldest = record(120000);
    seal(newest);
    seal(oldest);

    auto store = makeStore();
    QList<QUuid> expected{newest.id};
    // The expected order is built without sorting: the newer group first, each group in the order
    // it was made.
    for (qint64 age : {5000, 60000}) {
        for (const UndoRecord& r : sameSecond) {
            if (r.createdAt == now.addMSecs(-age))
                expected.append(r.id);
        }
    }
    expected.append(oldest.id);
    QList<QUuid> got;
    for (const UndoRecord& r : store->records())
        got.append(r.id);
    EXPECT_EQ(got, expected);
}

// save() only writes the file. Listing a record in the running store is the job of insert(), so a
// caller that wants both calls both.
TEST_F(UndoStore, SaveLeavesRecordsAsTheyAre)
{
    auto store = makeStore();
    QSignalSpy changed(store.get(), &tmk::UndoStore::recordsChanged);
    const UndoRecord r = record();
    store->save(r);
    QCoro::waitFor(store->flush());
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(QFile::exists(path(r.id)));
    // A new load sees it.
    EXPECT_EQ(makeStore()->records().value(0), r);
}

TEST_F(UndoStore, MarkUsedRewritesTheFileAndAnUnknownIdWritesNothing)
{
    auto store = makeStore();
    const UndoRecord a = record(2000);
    const UndoRecord b = record(1000);
    for (const UndoRecord& r : {a, b}) {
        store->insert(r);
        store->save(r);
    }
    QCoro::waitFor(store->flush());
    const auto before = snapshot(folder());
    const int stores = backend->storeCount();

    // An id the store does not list must cause neither a file nor a key write.
    store->markUsed(QUuid::createUuid());
    QCoro::waitFor(store->flush());
    EXPECT_EQ(snapshot(folder()), before);
    EXPECT_EQ(backend->storeCount(), stores);
    EXPECT_FALSE(store->records()[0].used);
    EXPECT_FALSE(store->records()[1].used);

    const QByteArray old = readAll(path(a.id));
    store->markUsed(a.id);
    // The list runs newest first, so b, made 1 s ago, is at 0 and a, made 2 s ago, at 1.
    EXPECT_TRUE(store->records()[1].used) << "in place, at once";
    QCoro::waitFor(store->flush());
    const QByteArray rewritten = readAll(path(a.id));
    // A changed nonce shows that the file was sealed again.
    EXPECT_NE(rewritten.left(12), old.left(12));
    ASSERT_TRUE(openFile(a.id));
    EXPECT_TRUE(openFile(a.id)->used);
    EXPECT_EQ(readAll(path(b.id)), before.value(tmk::UndoStore::fileName(b.id)).bytes);

    auto again = makeStore();
    ASSERT_EQ(again->records().size(), 2);
    EXPECT_EQ(again->records()[0].id, b.id);
    EXPECT_FALSE(again->records()[0].used);
    EXPECT_TRUE(again->records()[1].used);
    // The flag came back from the file, so after a restart the event has nothing left to undo.
    EXPECT_FALSE(again->unusedRecord(a.eventID));
}

TEST_F(UndoStore, UnusedRecordTakesTheNewerThenTheOlder)
{
    auto store = makeStore();
    const QUuid event = QUuid::createUuid();
    const UndoRecord older = record(2000, event);
    const UndoRecord newer = record(1000, event);
    // Newer than both others, so a lookup that took the newest record without matching the event
    // would return this one.
    store->insert(record(500)); // another event's
    store->insert(older);
    store->insert(newer);
    EXPECT_EQ(store->unusedRecord(event), newer);
    store->markUsed(newer.id);
    EXPECT_EQ(store->unusedRecord(event), older);
    store->markUsed(older.id);
    EXPECT_FALSE(store->unusedRecord(event));
    EXPECT_FALSE(store->unusedRecord(QUuid::createUuid()));
    // markUsed() has started writes; they are awaited before the store and the folder go away.
    QCoro::waitFor(store->flush());
}

// The keyring cannot be read, or holds what is not a key: no file is touched, nothing is made.
using UndoKeyring = UndoStore;

TEST_F(UndoKeyring, UnreadableKeyLeavesEveryFileAndMakesNoKey)
{
    // Key and files have to be in place before the lock, as seal() needs the key and the snapshot
    // must show the folder at rest.
    seedKey();
    const UndoRecord fresh = record();
    const UndoRecord expired = record(30LL * 24 * 3600 * 1000);
    seal(fresh);
    seal(expired);
    const QByteArray seeded = key();
    const auto before = snapshot(folder());
    lockKeyring();
    const int stores = backend->storeCount();

    auto store = makeStore();
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_EQ(store->problem().toStdString(),
              "Undo points can't be opened or saved: the keyring can't be read (Cannot get secret of a locked object).");
    EXPECT_EQ(backend->storeCount(), stores);
    EXPECT_EQ(key(), seeded);
    // The expired file stays too: its time is inside the sealed box, so without the key the store
    // cannot tell that it is old.
    EXPECT_EQ(snapshot(folder()), before);
}

TEST_F(UndoKeyring, SaveWhileLockedHoldsTheRecordAndUnlockBringsEverythingBack)
{
    seedKey();
    const UndoRecord onDisk = record(3000);
    const UndoRecord expired = record(30LL * 24 * 3600 * 1000);
    seal(onDisk);
    seal(expired);
    const auto before = snapshot(folder());
    lockKeyring();
    auto store = makeStore();
    ASSERT_FALSE(store->problem().isEmpty());

    // Locked: the record is listed and can be undone in this run, but no file is written.
    const UndoRecord held = record(2000);
    store->insert(held);
    store->save(held);
    QCoro::waitFor(store->flush());
    EXPECT_EQ(snapshot(folder()), before);
    EXPECT_EQ(store->unusedRecord(held.eventID), held);
    EXPECT_FALSE(store->problem().isEmpty());

    unlockKeyring();
    // Made after the locked load, so it counts only the one change from a problem to none.
    QSignalSpy problem(store.get(), &tmk::UndoStore::problemChanged);
    const UndoRecord next = record(1000);
    store->insert(next);
    // Nobody asks for a reload: this save reads the key again, and with it the held record is
    // written and the folder's files are loaded.
    store->save(next);
    QCoro::waitFor(store->flush());
    EXPECT_TRUE(store->problem().isEmpty());
    EXPECT_EQ(problem.count(), 1);
    QList<QUuid> ids;
    for (const UndoRecord& r : store->records())
        ids.append(r.id);
    // By age 1 s, 2 s and 3 s: records held in memory and the one read from disk are merged into
    // one order, without doubles.
    EXPECT_EQ(ids, (QList<QUuid>{next.id, held.id, onDisk.id}));
    EXPECT_TRUE(openFile(held.id));
    EXPECT_TRUE(openFile(next.id));
    EXPECT_FALSE(QFile::exists(path(expired.id))) << "the age test runs once the files can be read";
    EXPECT_EQ(readAll(path(onDisk.id)), before.value(tmk::UndoStore::fileName(onDisk.id)).bytes);
    EXPECT_EQ(backend->storeCount(), 0) << "the old key serves on";

    // A new store over the folder finds all three.
    auto again = makeStore();
    EXPECT_EQ(again->records().size(), 3);
}

TEST_F(UndoKeyring, AnErrorFromTheKeychainTableIsStillAnError)
{
    seedKey();
    seal(record());
    lockKeyring();
    auto store = makeStore();
    ASSERT_FALSE(store->problem().isEmpty());

    // The keyring is back, but the table still holds the error for 5 s: no "no item", no key.
    backend->setLookupError(std::nullopt);
    // One second short of the table's 5 s, so the lookup still gets the old error although the
    // backend would answer.
    keychainNow = keychainNow.addSecs(4);
    const UndoRecord r = record();
    store->insert(r);
    store->save(r);
    QCoro::waitFor(store->flush());
    // Taking the error for "no item" would make a new key here, and the file sealed under the old
    // one could no longer be opened.
    EXPECT_EQ(backend->storeCount(), 0);
    EXPECT_FALSE(QFile::exists(path(r.id)));
    EXPECT_FALSE(store->problem().isEmpty());
    // Only the record inserted in this run; the one on disk has not been opened.
    EXPECT_EQ(store->records().size(), 1);
}

TEST_F(UndoKeyring, AnItemThatIsNoKeyIsNeitherUsedNorReplaced)
{
    // 16 bytes where a key has 32, so the item cannot serve as one.
    backend->putItem(kAccount, {QByteArray(16, 'x'), false});
    tmk::PlatformPaths::makeFolder(folder());
    const UndoRecord expired = record(30LL * 24 * 3600 * 1000);
    // Sealed under a full-length key that the keyring does not hold, and old enough to be deleted
    // if it could be opened.
    const auto sealed16 = crypto::aesGcmSeal(QByteArray(32, 'x'), *expired.encode());
    writeBytes(path(expired.id), sealed16.value());
    const auto before = snapshot(folder());

    auto store = makeStore();
    EXPECT_TRUE(store->problem().contains(QStringLiteral("the keyring can't be read")));
    const UndoRecord r = record();
    store->insert(r);
    store->save(r);
    QCoro::waitFor(store->flush());
    EXPECT_EQ(backend->storeCount(), 0);
    // The item is left alone, as replacing it would destroy something the store did not make.
    EXPECT_EQ(key(), QByteArray(16, 'x'));
    EXPECT_EQ(snapshot(folder()), before);
}

TEST_F(UndoKeyring, AFailedKeyWriteSealsNothingAndTwoSavesMakeOneKey)
{
    auto store = makeStore();
    backend->setStoreFails(true);
    const UndoRecord first = record(2000);
    store->insert(first);
    store->save(first);
    QCoro::waitFor(store->flush());
    EXPECT_FALSE(backend->item(kAccount));
    // The key has to be kept before anything is sealed: a file under a key that was not stored
    // could not be opened after this run.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(store->problem().isEmpty());

    // Two saves started together: one key is made, and both files open under it.
    backend->setStoreFails(false);
    // Counted from here, so it does not matter whether the failed attempt was counted.
    const int stores = backend->storeCount();
    const UndoRecord a = record(1000);
    const UndoRecord b = record(500);
    store->save(a);
    // Nothing is awaited between the two saves, so both can start while there is no key. Had each
    // made its own, one of the files would not open under the key that was kept.
    store->save(b);
    QCoro::waitFor(store->flush());
    EXPECT_EQ(backend->storeCount(), stores + 1);
    ASSERT_EQ(key().size(), 32);
    EXPECT_TRUE(openFile(a.id));
    EXPECT_TRUE(openFile(b.id));
    EXPECT_TRUE(openFile(first.id)) << "the held record is written under the kept key";
    EXPECT_TRUE(store->problem().isEmpty());
}

TEST_F(UndoKeyring, AFailedRewriteRemovesTheFile)
{
    auto store = makeStore();
    const UndoRecord r = record();
    store->insert(r);
    store->save(r);
    QCoro::waitFor(store->flush());
    ASSERT_TRUE(QFile::exists(path(r.id)));

    // Locking also clears the table; with the key still remembered there, the rewrite would
    // succeed and the failure would not be tested.
    lockKeyring();
    store->markUsed(r.id);
    QCoro::waitFor(store->flush());
    // The old file still says unused. Left in place, it would offer the same change again after a
    // restart, so it is removed when the new state cannot be sealed.
    EXPECT_FALSE(QFile::exists(path(r.id)));
    EXPECT_TRUE(store->records()[0].used);

    unlockKeyring();
    auto again = makeStore();
    EXPECT_FALSE(again->unusedRecord(r.eventID)) << "after a restart the change is not offered again";
}

// A real bus on which no Secret Service runs: the read is an error, never "no item".
TEST_F(UndoKeyring, NoSecretServiceOnTheBusMakesNoKeyAndTouchesNoFile)
{
    tmk::test::PrivateBus bus;
    ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString();
    // Set before the libsecret backend is made, since GLib looks up the session bus address in the
    // environment when it connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    seedKey();
    seal(record());
    seal(record(30LL * 24 * 3600 * 1000));
    const auto before = snapshot(folder());
    // Swapped in only now: the files above are sealed under the key in the in-memory backend,
    // which the store can no longer reach.
    tmk::Keychain::setBackend(std::make_shared<tmk::LibsecretBackend>());

    auto store = makeStore();
    EXPECT_TRUE(store->records().isEmpty());
    // Only the start is compared, as the text in the brackets comes from the failed lookup itself.
    EXPECT_TRUE(store->problem().startsWith(QStringLiteral("Undo points can't be opened or saved: the keyring can't be read (")))
        << store->problem().toStdString();
    const UndoRecord r = record();
    store->insert(r);
    store->save(r);
    QCoro::waitFor(store->flush());
    EXPECT_EQ(snapshot(folder()), before);
    // The record stays usable in this run, although no file could be written for it.
    EXPECT_EQ(store->records().size(), 1);
    tmk::Keychain::setBackend(backend);
}

} // namespace
