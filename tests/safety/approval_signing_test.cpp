// The signed text, the key codes and the six-step check of a phone's answer, and the trusted
// list in the keyring (in memory here, with injected keyring faults).
#include "platform/MemorySecretBackend.h"
#include "safety/ApprovalSigning.h"
#include "safety/TrustedDevices.h"
#include "state/Keychain.h"
#include "support/PhoneKey.h"
#include "support/TaskWait.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tmk::ApprovalSigning;
using tmk::MemorySecretBackend;
using tmk::TrustedDevice;
using tmk::test::PhoneKey;
using Kind = ApprovalSigning::Verdict::Kind;

namespace {

// Written in capitals here, while the signed text must carry the same id in lower case and without
// braces.
const QUuid requestID(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));

// Takes milliseconds, so 1767225600'200 lies 200 ms past a whole second.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

TEST(ApprovalSigning, SignedTextIsTheFixtureWithTruncatedSecondsAndALowerCaseId)
{
    // Only the request id is lowered: approvedAlways and Phone-1 keep their capitals.
    EXPECT_EQ(ApprovalSigning::payload(requestID, QStringLiteral("approvedAlways"), at(1767225600'200),
                                       QStringLiteral("Phone-1")),
              QByteArray("tandemark-approval-v1|6f9619ff-8b86-d011-b42d-00c04fc964ff|approvedAlways|1767225600|Phone-1"));

    struct Row {
        qint64 ms;
        const char* seconds;
    };
    // The cut goes toward zero and not down: -99,900 ms gives -99, where a floor would give -100.
    // 1767225600'900 stays at ...600 and isn't rounded up.
    for (const Row& row : {Row{99'900, "99"}, Row{-99'900, "-99"}, Row{1767225600'200, "1767225600"},
                           Row{1767225600'900, "1767225600"}, Row{0, "0"}}) {
        // The spaces around the status must survive, since both sides have to sign and check the
        // same bytes.
        const QByteArray text = ApprovalSigning::payload(requestID, QStringLiteral(" approved "), at(row.ms),
                                                         QStringLiteral("D"));
        EXPECT_EQ(text, QByteArray("tandemark-approval-v1|6f9619ff-8b86-d011-b42d-00c04fc964ff| approved |")
                            + row.seconds + "|D")
            << row.ms;
    }
}

// A reference digest from the openssl command, which must be on the PATH. With -r the digest leads
// the line, so the first 64 characters are the hex of its 32 bytes. If the command can't start,
// the result is empty and the caller's size check ends the test.
QString opensslDigest(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.bin"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closed before openssl starts, or the buffered bytes might not be on disk when it reads the
    // file.
    file.close();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r"), path});
    openssl.waitForFinished(10000);
    return QString::fromLatin1(openssl.readAllStandardOutput().left(64)).toUpper();
}

TEST(ApprovalSigning, CodesMatchOpensslDigest)
{
    for (int i = 0; i < 3; ++i) {
        const QByteArray key = PhoneKey::generate().publicKey();
        const QString hex = opensslDigest(key);
        ASSERT_EQ(hex.size(), 64);
        const QString fingerprint = ApprovalSigning::fingerprint(key);
        const QString code = ApprovalSigning::pairingCode(key);
        // A digest that begins ABCD1234 gives ABCD-1234: four digits, a dash, four digits, nine
        // characters in all.
        EXPECT_EQ(fingerprint, hex.left(4) + "-" + hex.mid(4, 4));
        EXPECT_EQ(fingerprint.size(), 9);
        // 32 hex digits and seven dashes make 39. The fingerprint is the start of this code, so
        // the short and the long form can be compared by eye.
        EXPECT_EQ(code.size(), 39);
        EXPECT_TRUE(code.startsWith(fingerprint));
        EXPECT_EQ(QString(code).remove(QLatin1Char('-')), hex.left(32));
    }
}

// Two separate key pairs, new for each instance, so no test can lean on a particular key value.
struct Keys {
    PhoneKey k1 = PhoneKey::generate();
    PhoneKey k2 = PhoneKey::generate();
};

// A DER signature with its outer length in long form: the same value, not minimal.
QByteArray longFormLength(const QByteArray& der)
{
    QByteArray out;
    // The SEQUENCE tag that opens a DER signature.
    out.append(char(0x30));
    // 0x81 announces one length byte to follow, and der.mid(1) supplies the old length byte and
    // the body: 30 45 ... becomes 30 81 45 .... DER demands the short form for lengths below 128,
    // so a strict reader must refuse this.
    out.append(char(0x81));
    out.append(der.mid(1));
    return out;
}

// The first step that fails decides the text, even where a later one would fail too: the first row
// has neither key nor signature and reports the key.
TEST(ApprovalSigning, VerifyTakesEachStepInOrder)
{
    const Keys keys;
    const QDateTime created = at(1767225600'000);
    // One minute after created. The accepted times run from 120 s before created to 120 s after
    // now, which is 300 s in this test.
    const QDateTime now = at(1767225660'000);
    const QByteArray k1 = keys.k1.publicKey();
    const QByteArray k2 = keys.k2.publicKey();
    const QString code2 = ApprovalSigning::pairingCode(k2);

    // Signs exactly the fields it puts in the answer, so the result verifies until a field is
    // changed afterwards. The device name isn't part of the signed text.
    auto signedBy = [&](const PhoneKey& key, QDateTime when, QString status = QStringLiteral("approved"),
                        QString device = QStringLiteral("PHONE-1")) {
        ApprovalSigning::SignedAnswer answer{requestID, status, when, device, QStringLiteral("Test Phone"),
                                             key.publicKey(), {}};
        answer.signature = key.sign(ApprovalSigning::payload(requestID, status, when, device));
        return answer;
    };
    // Both maps go from device id to key. The second holds K2 under PHONE-9, while the answers
    // below come from PHONE-1.
    const QHash<QString, QByteArray> trustedK1{{QStringLiteral("PHONE-1"), k1}};
    const QHash<QString, QByteArray> trustedOther{{QStringLiteral("PHONE-9"), k2}};

    struct Row {
        const char* name;
        ApprovalSigning::SignedAnswer answer;
        QHash<QString, QByteArray> trusted;
        Kind kind;
        // What it holds depends on kind: the reason for Rejected, the device name from the answer
        // for Trusted, the pairing code of the presented key for UnknownDevice.
        QString text;
    };
    const auto good = signedBy(keys.k1, now);
    // Changes a copy and leaves good alone. The signature isn't made again, so a changed status no
    // longer matches it, while a changed device name still does.
    auto with = [&](auto change) {
        auto answer = good;
        change(answer);
        return answer;
    };
    // An uncompressed key has 65 bytes: a prefix, 32 bytes of X, then 32 of Y. Bytes 1 to 32 are
    // X, and byte 64 is the last of Y.
    const QByteArray x = k1.mid(1, 32);
    QByteArray offCurve = k1;
    // Keeps the length and the prefix, so only a check of the curve equation can refuse this key.
    offCurve[64] = char(offCurve[64] ^ 0x01);
    // The compressed point is well formed, with prefix 02 for an even Y and 03 for an odd one, and
    // is refused for its form alone. The time rows show that the window is compared in
    // milliseconds, though the signed text holds whole seconds: 120,001 ms is too far, 120,000 is
    // not. The last three show that the lookup goes by device id: K2 from PHONE-1 is a changed key
    // when K1 is stored for that id, and an unknown device when only PHONE-9 has K2.
    const std::vector<Row> rows{
        {"empty key and signature", with([](auto& a) { a.publicKey.clear(); a.signature.clear(); }), trustedK1,
         Kind::Rejected, ApprovalSigning::noKeyText},
        {"compressed point", with([&](auto& a) { a.publicKey = char(0x02 | (k1[64] & 1)) + x; }), trustedK1,
         Kind::Rejected, ApprovalSigning::noKeyText},
        {"point off the curve", with([&](auto& a) { a.publicKey = offCurve; }), trustedK1, Kind::Rejected,
         ApprovalSigning::noKeyText},
        {"64 bytes", with([&](auto& a) { a.publicKey = k1.mid(1); }), trustedK1, Kind::Rejected,
         ApprovalSigning::noKeyText},
        {"trailing byte", with([](auto& a) { a.signature.append('\0'); }), trustedK1, Kind::Rejected,
         ApprovalSigning::noSignatureText},
        {"not minimal DER", with([](auto& a) { a.signature = longFormLength(a.signature); }), trustedK1,
         Kind::Rejected, ApprovalSigning::noSignatureText},
        {"empty signature", with([](auto& a) { a.signature.clear(); }), trustedK1, Kind::Rejected,
         ApprovalSigning::noSignatureText},
        {"status changed after signing", with([](auto& a) { a.status = QStringLiteral("approvedAlways"); }),
         trustedK1, Kind::Rejected, ApprovalSigning::mismatchText},
        {"device name is not signed", with([](auto& a) { a.deviceName = QStringLiteral("Other"); }), trustedK1,
         Kind::Trusted, QStringLiteral("Other")},
        {"at createdAt - 120 s", signedBy(keys.k1, created.addMSecs(-120'000)), trustedK1, Kind::Trusted,
         QStringLiteral("Test Phone")},
        {"1 ms before that", signedBy(keys.k1, created.addMSecs(-120'001)), trustedK1, Kind::Rejected,
         ApprovalSigning::timeText},
        {"at now + 120 s", signedBy(keys.k1, now.addMSecs(120'000)), trustedK1, Kind::Trusted,
         QStringLiteral("Test Phone")},
        {"1 ms after that", signedBy(keys.k1, now.addMSecs(120'001)), trustedK1, Kind::Rejected,
         ApprovalSigning::timeText},
        {"the distant past", signedBy(keys.k1, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)), trustedK1,
         Kind::Rejected, ApprovalSigning::timeText},
        {"K1 trusted, K2 presented", signedBy(keys.k2, now), trustedK1, Kind::Rejected,
         ApprovalSigning::keyChangedText},
        {"same key under another id", signedBy(keys.k2, now), trustedOther, Kind::UnknownDevice, code2},
        {"no trusted devices", signedBy(keys.k2, now), {}, Kind::UnknownDevice, code2},
    };
    for (const Row& row : rows) {
        const auto verdict = ApprovalSigning::verify(row.answer, created, row.trusted, now);
        // Compared as int so that a failure prints readable numbers.
        EXPECT_EQ(int(verdict.kind), int(row.kind)) << row.name;
        EXPECT_EQ(verdict.text, row.text) << row.name;
    }
}

// Gives every test its own in-memory keyring. The fixture has the same name as the class it tests,
// so that class is written tmk::TrustedDevices throughout.
class TrustedDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = std::make_shared<MemorySecretBackend>();
        tmk::Keychain::setBackend(backend);
    }
    // The backend is set through a static call, so it has to be taken back here and not left for
    // the next test.
    void TearDown() override { tmk::Keychain::setBackend(nullptr); }

    // Counts addedAt from the 2001 reference date, times 1000 for milliseconds. With the default
    // of 0 two devices differ only in id, name and key.
    static TrustedDevice device(QString id, QString name, QByteArray key, qint64 secondsSince2001 = 0)
    {
        return {id, name, key, at((TrustedDevice::referenceEpochSeconds + secondsSince2001) * 1000)};
    }
    // A missing item and an empty one both read as an empty array.
    QByteArray stored() const
    {
        const auto item = backend->item(tmk::TrustedDevices::account);
        return item ? item->data : QByteArray();
    }

    std::shared_ptr<MemorySecretBackend> backend;
};

TEST_F(TrustedDevices, TrustReplacesAndMovesToTheEndAndRemoveAlwaysWrites)
{
    tmk::TrustedDevices list;
    tmk::test::waitForTask(list.load());
    tmk::test::waitForTask(list.trust(device("A", "Phone A", "a")));
    tmk::test::waitForTask(list.trust(device("B", "Phone B", "b")));
    // Trusting A again drops its old entry and appends the new one, so A, B becomes B, A and not
    // A, B, A.
    tmk::test::waitForTask(list.trust(device("A", "Phone A2", "a2", 5)));
    ASSERT_EQ(list.devices().size(), 2);
    EXPECT_EQ(list.devices()[0].id, "B");
    EXPECT_EQ(list.devices()[1], device("A", "Phone A2", "a2", 5));

    const int stores = backend->storeCount();
    const QByteArray before = stored();
    // An id that isn't in the list still costs one store, with the same bytes as before.
    tmk::test::waitForTask(list.remove(QStringLiteral("nobody")));
    EXPECT_EQ(backend->storeCount(), stores + 1);
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(backend->item(tmk::TrustedDevices::account)->synchronizable);

    // Two entries with one id, as an older writer may have left them: the later key wins.
    backend->putItem(tmk::TrustedDevices::account,
                     {R"([{"addedAt":1,"id":"X","name":"n","publicKey":"AQ=="},{"addedAt":2,"id":"X","name":"n","publicKey":"Ag=="}])",
                      false});
    // putItem goes to the backend past the Keychain, so the Keychain's own table is emptied before
    // a new list loads.
    tmk::Keychain::clearTable();
    tmk::TrustedDevices reread;
    tmk::test::waitForTask(reread.load());
    // Loading keeps both entries; only the map by id folds them into one, where the later key, the
    // byte 02, replaces 01.
    ASSERT_EQ(reread.devices().size(), 2);
    EXPECT_EQ(reread.keysByID().value(QStringLiteral("X")), QByteArray("\x02"));
}

TEST_F(TrustedDevices, StoredFormIsTheFixtureAndOneBadObjectEmptiesTheList)
{
    tmk::TrustedDevices list;
    tmk::test::waitForTask(list.load());
    TrustedDevice phone = device("PHONE-1", "Test Phone", QByteArray("\x04\x01", 2));
    // 798,000,000,250 ms after the reference date is stored in seconds as 798000000.25. The
    // quarter second is exact in binary, so the reloaded device can be compared with ==.
    phone.addedAt = phone.addedAt.addMSecs(798'000'000'250);
    tmk::test::waitForTask(list.trust(phone));
    EXPECT_EQ(stored(), QByteArray(R"([{"addedAt":798000000.25,"id":"PHONE-1","name":"Test Phone","publicKey":"BAE="}])"));

    tmk::Keychain::clearTable();
    tmk::TrustedDevices again;
    tmk::test::waitForTask(again.load());
    ASSERT_EQ(again.devices().size(), 1);
    EXPECT_EQ(again.devices()[0], phone);

    // In the first text only the second entry is bad, lacking addedAt, and the good one is dropped
    // with it. The others are an object in place of an array, text that isn't JSON, and a key that
    // isn't base64.
    for (const char* bad : {R"([{"addedAt":1,"id":"A","name":"a","publicKey":"AQ=="},{"id":"B","name":"b","publicKey":"AQ=="}])",
                            R"({"id":"A"})", "not json", R"([{"addedAt":1,"id":"A","name":"a","publicKey":"%%"}])"}) {
        backend->putItem(tmk::TrustedDevices::account, {bad, false});
        tmk::Keychain::clearTable();
        tmk::TrustedDevices damaged;
        tmk::test::waitForTask(damaged.load());
        // Damaged content counts as read, so the list is loaded and empty. A keyring error is
        // different: it leaves isLoaded() false, as the next test shows.
        EXPECT_TRUE(damaged.isLoaded()) << bad;
        EXPECT_TRUE(damaged.devices().isEmpty()) << bad;
    }
}

// While the stored list can't be read, changes are held in memory, because writing a list that
// never saw OLD would erase it.
TEST_F(TrustedDevices, AKeyringErrorNeverOverwritesTheStoredList)
{
    const auto saved = TrustedDevice::encodeList({device("OLD", "Old Phone", "o")});
    // Planted directly in the backend, which storeCount() doesn't count; that is why 0 is expected
    // further down.
    backend->putItem(tmk::TrustedDevices::account, {*saved, false});
    backend->setLookupError(QStringLiteral("The keyring is locked."));

    tmk::TrustedDevices list;
    tmk::test::waitForTask(list.load());
    EXPECT_FALSE(list.isLoaded());
    tmk::test::waitForTask(list.trust(device("NEW", "New Phone", "n")));
    tmk::test::waitForTask(list.remove(QStringLiteral("GONE")));
    EXPECT_EQ(backend->storeCount(), 0);
    EXPECT_EQ(stored(), *saved);
    ASSERT_EQ(list.devices().size(), 1);
    EXPECT_EQ(list.devices()[0].id, "NEW");

    // Unlocked: the next change reads first, then writes the stored list with every change.
    backend->setLookupError(std::nullopt);
    tmk::Keychain::clearTable();
    // The stored OLD is read first, then the waiting NEW and this THIRD are put after it, and the
    // three are written together.
    tmk::test::waitForTask(list.trust(device("THIRD", "Third", "t")));
    EXPECT_TRUE(list.isLoaded());
    QStringList ids;
    for (const auto& d : list.devices())
        ids << d.id;
    EXPECT_EQ(ids, (QStringList{"OLD", "NEW", "THIRD"}));
    EXPECT_EQ(stored(), *TrustedDevice::encodeList(list.devices()));

    // A refused store keeps the change in memory and the old item in the keyring.
    backend->setStoreFails(true);
    const QByteArray before = stored();
    tmk::test::waitForTask(list.remove(QStringLiteral("OLD")));
    // Three entries less OLD leave two in memory, while the keyring still holds all three.
    EXPECT_EQ(list.devices().size(), 2);
    EXPECT_EQ(stored(), before);
}

} // namespace
