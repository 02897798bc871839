// The keychain layer over an in-memory backend with an injected clock: the 5-second table, the
// synchronizable rule, a connection's secret, refused writes and the three-way lookup.
#include "support/LogCapture.h"
#include "platform/MemorySecretBackend.h"
#include "platform/UserDefaults.h"
#include "state/Connection.h"
#include "state/Keychain.h"

#include <QCoroTask>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>

using tmk::AuthMethod;
using tmk::Connection;
using tmk::ConnectionKind;
using tmk::MemorySecretBackend;
using tmk::SecretLookup;
using tmk::UserDefaults;
using tmk::test::LogCapture;

namespace {

// The layer under test keeps its backend, clock and switch source in static state, so each test
// installs its own and takes them out afterwards. The fixture has the same name as that class,
// which is why the class is written tmk::Keychain throughout.
class Keychain : public ::testing::Test {
protected:
    // Also called by hand at the start of each row in two of the tests, to get an empty backend
    // whose lookup count starts at 0. It does not set now back.
    void SetUp() override
    {
        backend = std::make_shared<MemorySecretBackend>();
        tmk::Keychain::setBackend(backend);
        tmk::Keychain::setClock([this] { return now; });
        // Answers that no setting is stored, so the result does not depend on the user defaults of
        // the machine.
        tmk::Keychain::setSyncSwitchSource([] { return std::optional<bool>(); });
    }
    void TearDown() override
    {
        tmk::Keychain::setBackend(nullptr);
        // The clock function holds a pointer to this fixture, so it must be replaced before the
        // fixture is destroyed.
        tmk::Keychain::setClock(nullptr);
        tmk::Keychain::setSyncSwitchSource(nullptr);
    }

    // waitFor runs an event loop until the coroutine has finished, which lets the tests call the
    // asynchronous layer in plain sequence.
    std::optional<QByteArray> read(const QString& account) { return QCoro::waitFor(tmk::Keychain::read(account)); }
    bool write(const QByteArray& data, const QString& account, bool deviceOnly = false)
    {
        return QCoro::waitFor(tmk::Keychain::write(data, account, deviceOnly));
    }
    // Moves only the injected clock, so five seconds pass without any waiting.
    void advance(qint64 ms) { now = now.addMSecs(ms); }

    // Kept by the test as well, to plant items and count lookups behind the layer's back.
    std::shared_ptr<MemorySecretBackend> backend;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
};

// Whether the table or the keyring answered cannot be seen from the bytes, so each step also
// checks the number of lookups so far.
TEST_F(Keychain, TableAnswersForFiveSecondsThenAsksAgain)
{
    enum class Op { Read, Write, Remove, WriteEmpty, Exists };
    struct Step {
        Op op;
        qint64 advanceBefore;
        int lookupsAfter; // keyring queries so far
        std::optional<QByteArray> expect;
    };
    struct Case {
        const char* name;
        std::optional<QByteArray> seeded;
        std::vector<Step> steps;
    };
    // In the first case the read at 0 ms asks, the one at 4999 ms is answered from the table and
    // the one at 5000 ms asks again, giving 1, 1 and 2 lookups. An answer from the table does not
    // renew the entry, or the third read would still find it. A write starts the same five
    // seconds.
    const std::vector<Case> cases = {
        {"a hit is held under 5 s, asked again at 5 s", QByteArray("one"),
         {{Op::Read, 0, 1, QByteArray("one")}, {Op::Read, 4999, 1, QByteArray("one")}, {Op::Read, 1, 2, QByteArray("one")}}},
        {"a miss is held too", std::nullopt,
         {{Op::Read, 0, 1, std::nullopt}, {Op::Read, 4000, 1, std::nullopt}, {Op::Read, 1000, 2, std::nullopt}}},
        {"a write is answered from the table", std::nullopt,
         {{Op::Write, 0, 0, QByteArray("new")}, {Op::Read, 4999, 0, QByteArray("new")}, {Op::Read, 1, 1, QByteArray("new")}}},
        {"after delete the next read asks", QByteArray("one"),
         {{Op::Read, 0, 1, QByteArray("one")}, {Op::Remove, 0, 1, std::nullopt}, {Op::Read, 0, 2, std::nullopt}}},
        {"an empty text removes the item", QByteArray("one"),
         {{Op::Read, 0, 1, QByteArray("one")}, {Op::WriteEmpty, 0, 1, std::nullopt}, {Op::Exists, 0, 2, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A new account for each case, because now keeps running on: an entry held from an earlier
        // case could otherwise answer and spoil the lookup count.
        const QString account = QStringLiteral("connection.%1.password").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // Planted directly in the backend, so the table knows nothing of it and the first read has
        // to ask.
        if (c.seeded)
            backend->putItem(account, {*c.seeded, false});
        for (const Step& step : c.steps) {
            advance(step.advanceBefore);
            std::optional<QByteArray> got;
            switch (step.op) {
            case Op::Read:
                got = read(account);
                break;
            case Op::Write:
                EXPECT_TRUE(write("new", account));
                // Taken from the backend and not through read, which shows that the bytes were
                // really stored; item does not count as a lookup.
                got = backend->item(account) ? std::optional(backend->item(account)->data) : std::nullopt;
                break;
            case Op::Remove:
                // Removing drops the account from the table instead of noting it as absent. The
                // count therefore stays at 1 here and rises to 2 with the next read.
                EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::remove(account)));
                EXPECT_FALSE(backend->item(account));
                break;
            case Op::WriteEmpty:
                // An empty text succeeds and leaves no item at all, not an item with empty bytes.
                EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QString(), account)));
                EXPECT_FALSE(backend->item(account));
                break;
            case Op::Exists:
                EXPECT_FALSE(QCoro::waitFor(tmk::Keychain::exists(account)));
                break;
            }
            // got stays empty for the steps that return no bytes, so their expectation is nullopt.
            EXPECT_EQ(got, step.expect);
            EXPECT_EQ(backend->lookupCount(), step.lookupsAfter);
        }
    }
}

// Only a stored Boolean false turns synchronizing off; the text "no" and the number 0 both count
// as on. A device-only write and the three accounts at the end of the table stay on the device
// whatever the switch says.
TEST_F(Keychain, SynchronizableFollowsTheSwitchExceptForDeviceSecrets)
{
    struct Case {
        const char* name;
        std::optional<QJsonValue> stored; // the user default; none: absent
        QString account;
        bool deviceOnly;
        bool synchronizable;
    };
    const QString connection = tmk::Keychain::connectionAccount(QUuid::createUuid());
    const std::vector<Case> cases = {
        {"absent default: on", std::nullopt, connection, false, true},
        {"true: on", QJsonValue(true), connection, false, true},
        {"false: off", QJsonValue(false), connection, false, false},
        {"not a Boolean counts as on", QJsonValue(QStringLiteral("no")), connection, false, true},
        {"a number counts as on", QJsonValue(0), connection, false, true},
        {"device-only write", std::nullopt, connection, true, false},
        {"http token never", QJsonValue(true), QStringLiteral("server.http.token"), false, false},
        {"undo key never", QJsonValue(true), QStringLiteral("undo.encryption.key"), false, false},
        {"trusted devices never", QJsonValue(true), QStringLiteral("tmk.trustedApprovalDevices"), false, false},
    };
    // The real user defaults, as the app reads them.
    tmk::Keychain::setSyncSwitchSource(nullptr);
    const QString key = QStringLiteral("tandemark.syncSecretsViaICloud");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            ASSERT_TRUE(UserDefaults::shared().set(key, *c.stored));
        else
            ASSERT_TRUE(UserDefaults::shared().remove(key));
        // The connection's account is written again under each setting without any reset, so the
        // switch has to be read at every write, and the flag of an item already stored must be
        // replaced.
        ASSERT_TRUE(write("secret", c.account, c.deviceOnly));
        ASSERT_TRUE(backend->item(c.account));
        EXPECT_EQ(backend->item(c.account)->synchronizable, c.synchronizable);
    }
    // User defaults outlast the test, so the key is taken out again for whatever runs next.
    UserDefaults::shared().remove(key);
}

// The account follows from kind and auth together. S3 and Elasticsearch read their own secret even
// with auth None or VaultKey, where SSH with VaultKey reads nothing.
TEST_F(Keychain, ConnectionSecretReadsTheRightAccount)
{
    const QUuid vaultId = QUuid::createUuid();
    struct Case {
        const char* name;
        ConnectionKind kind;
        AuthMethod auth;
        bool withItemId;
        enum { Own, Vault, NoAccount } account;
        QByteArray stored;
        std::optional<QString> expect;
    };
    // The bytes 0xff and 0xfe never occur in UTF-8. Such a secret must come back as none, not as
    // text with replacement characters that would be sent as a wrong password.
    const QByteArray notUtf8("\xff\xfe\x80", 3);
    const std::vector<Case> cases = {
        {"password reads its own", ConnectionKind::Postgres, AuthMethod::Password, false, Case::Own, "pw", QStringLiteral("pw")},
        {"vaultPassword reads the vault item", ConnectionKind::Mysql, AuthMethod::VaultPassword, true, Case::Vault, "vpw", QStringLiteral("vpw")},
        {"vaultPassword without an item: none, no query", ConnectionKind::Mysql, AuthMethod::VaultPassword, false, Case::NoAccount, {}, std::nullopt},
        {"s3 with auth none reads its own", ConnectionKind::S3, AuthMethod::None, false, Case::Own, "sk", QStringLiteral("sk")},
        {"elasticsearch with vaultKey reads its own", ConnectionKind::Elasticsearch, AuthMethod::VaultKey, false, Case::Own, "api", QStringLiteral("api")},
        {"ssh vaultKey: none, no query", ConnectionKind::Ssh, AuthMethod::VaultKey, false, Case::NoAccount, {}, std::nullopt},
        {"redis sshConfig: none", ConnectionKind::Redis, AuthMethod::SshConfig, false, Case::NoAccount, {}, std::nullopt},
        {"bytes that are not UTF-8: none", ConnectionKind::Postgres, AuthMethod::Password, false, Case::Own, notUtf8, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Connection connection;
        connection.kind = c.kind;
        connection.auth = c.auth;
        if (c.withItemId)
            connection.passwordItemID = vaultId;
        const QString own = tmk::Keychain::connectionAccount(connection.id);
        const QString vault = tmk::Keychain::vaultAccount(vaultId);
        if (c.account == Case::Own)
            backend->putItem(own, {c.stored, false});
        if (c.account == Case::Vault) {
            backend->putItem(vault, {c.stored, false});
            // A decoy under the connection's own account: a lookup that preferred it to the vault
            // item would return this text.
            backend->putItem(own, {"not this one", false});
        }
        EXPECT_EQ(QCoro::waitFor(tmk::Keychain::secret(connection)), c.expect);
        // The account is settled before the keyring is asked, so there is one lookup at most and
        // none when no account applies.
        EXPECT_EQ(backend->lookupCount(), c.account == Case::NoAccount ? 0 : 1);
        // exists goes by the item and not by its text, so it says yes even where secret gives
        // none.
        if (c.stored == notUtf8) {
            EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::exists(own)));
        }
    }
    // The id goes in as lower case and must come out as upper case without braces. This text is
    // the key of secrets already stored, so another form would no longer find them.
    EXPECT_EQ(tmk::Keychain::connectionAccount(QUuid("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")),
              QStringLiteral("connection.6BA7B810-9DAD-11D1-80B4-00C04FD430C8.password"));
}

TEST_F(Keychain, RefusedWriteKeepsTheOldSecret)
{
    LogCapture log("tmk.keychain");
    const QString account = QStringLiteral("undo.encryption.key");
    backend->putItem(account, {"old-key-bytes", false});
    // Puts the old secret into the table, so that the refused write below has an entry to forget.
    EXPECT_EQ(read(account), QByteArray("old-key-bytes"));

    backend->setStoreFails(true);
    EXPECT_FALSE(write("new-key-bytes", account, true));
    // The table forgot the account instead of holding refused data: the keyring is asked again.
    const int before = backend->lookupCount();
    EXPECT_EQ(read(account), QByteArray("old-key-bytes"));
    EXPECT_EQ(backend->lookupCount(), before + 1);
    EXPECT_EQ(backend->item(account)->data, QByteArray("old-key-bytes"));

    backend->setStoreFails(false);
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("hunter2-text"), account)));
    EXPECT_EQ(read(account), QByteArray("hunter2-text"));
    // Without this check the loop below would also pass on an empty log and prove nothing.
    EXPECT_FALSE(log.lines().isEmpty()); // the refusal was logged
    // Neither the old secret, the refused one nor the text written afterwards may appear in a log
    // line; "key-bytes" is part of both keys, so one search covers them.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("key-bytes"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("hunter2"))) << line.toStdString();
    }
}

TEST_F(Keychain, LookupTellsFoundAbsentAndErrorApart)
{
    LogCapture log("tmk.keychain");
    backend->putItem(QStringLiteral("a"), {"bytes-a", false});
    const SecretLookup found = QCoro::waitFor(tmk::Keychain::lookup(QStringLiteral("a")));
    EXPECT_TRUE(found.isFound());
    EXPECT_EQ(found.data, QByteArray("bytes-a"));
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::lookup(QStringLiteral("b"))).isAbsent());

    backend->setLookupError(QStringLiteral("The keyring is locked."));
    const SecretLookup locked = QCoro::waitFor(tmk::Keychain::lookup(QStringLiteral("c")));
    EXPECT_TRUE(locked.isError());
    EXPECT_FALSE(locked.error.isEmpty());
    // Answered from the table within 5 s, an error stays an error, and read gives none.
    backend->setLookupError(std::nullopt);
    // 4000 ms is below the five-second limit and the backend has stopped failing, so an error can
    // now come only from the table.
    advance(4000);
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::lookup(QStringLiteral("c"))).isError());
    // read gives the same empty result for an absent item and for a failed lookup; a caller that
    // must not take a locked keyring for a missing secret has to use lookup.
    EXPECT_EQ(read(QStringLiteral("c")), std::nullopt);
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::lookup(QStringLiteral("b"))).isAbsent());
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("bytes-a")));
}

TEST_F(Keychain, BlockingFormsShareTheTableAndNeverTouchTheMainThread)
{
    std::optional<QByteArray> seen;
    bool stored = false;
    // The blocking forms run on a thread of their own here, and join makes both results visible to
    // the test thread before they are read.
    std::thread other([&] {
        stored = tmk::Keychain::writeBlocking("from-a-pool", QStringLiteral("x"), true);
        seen = tmk::Keychain::readBlocking(QStringLiteral("x"));
    });
    other.join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(seen, QByteArray("from-a-pool"));
    EXPECT_EQ(read(QStringLiteral("x")), QByteArray("from-a-pool"));
    // Zero lookups show that the blocking write filled the same table from which the blocking read
    // and the later coroutine read were answered.
    EXPECT_EQ(backend->lookupCount(), 0);
    // Fire-and-forget calls stay in order with later reads.
    tmk::Keychain::writeTextLater(QStringLiteral("later"), QStringLiteral("x"));
    // writeTextLater returns nothing to wait for, so this read sees "later" only if it is carried
    // out after the write that was queued before it.
    EXPECT_EQ(read(QStringLiteral("x")), QByteArray("later"));
    tmk::Keychain::removeLater(QStringLiteral("x"));
    EXPECT_EQ(read(QStringLiteral("x")), std::nullopt);
    // The reads above wait on the main thread, yet the backend must have been called from another
    // one, since a keyring call can block for a long time.
    EXPECT_FALSE(backend->calledOnMainThread());
}

} // namespace
