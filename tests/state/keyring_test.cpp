// The keychain layer against a real gnome-keyring-daemon on a private session bus.
#include "platform/LibsecretBackend.h"
#include "platform/Threads.h"
#include "state/Keychain.h"
#include "support/KeyringFixture.h"
#include "support/SocketTestClient.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QDBusObjectPath>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using tmk::LibsecretBackend;
using tmk::SecretLookup;

namespace {

// Passes every call to the real backend and notes any that ran on the main thread.
class WatchedBackend : public tmk::SecretBackend {
public:
    SecretLookup lookup(const QString& account) override
    {
        // The note comes before the real call, on the thread the caller chose, so a call that then
        // fails is still recorded.
        note();
        return real.lookup(account);
    }
    tmk::Result<void> store(const QString& account, const QByteArray& data, bool synchronizable) override
    {
        note();
        return real.store(account, data, synchronizable);
    }
    tmk::Result<void> remove(const QString& account) override
    {
        note();
        return real.remove(account);
    }
    // Both are atomic because backend calls may run on another thread than the test that reads
    // them. onMain is never set back to false, so one call on the main thread is enough to fail
    // the check in TearDown().
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};

private:
    void note()
    {
        ++calls;
        if (tmk::isMainThread())
            onMain = true;
    }
    LibsecretBackend real;
};

// The items the Secret Service creates and deletes, in the order it announces them, heard on a
// connection of our own to the test bus.
class ItemSignals : public QObject {
    Q_OBJECT
public:
    struct Seen {
        char kind; // 'c' created, 'd' deleted
        QString path;
        bool operator==(const Seen&) const = default;
    };

    // The random suffix gives this object a connection name of its own. With a name already in
    // use, QtDBus would return that existing connection, and the destructor would close it for its
    // other users.
    explicit ItemSignals(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("tmk-item-signals-") + QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
        // QtDBus can convert these containers only once they are registered: the map is the
        // argument of SearchItems and the list is its reply. This has to happen before the first
        // pathOf().
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        const QString service = QStringLiteral("org.freedesktop.secrets");
        const QString collection = QStringLiteral("org.freedesktop.Secret.Collection");
        // The empty object path matches signals from any collection. The && chain stops at the
        // first failure, so subscribed means that the bus is connected and both slots are hooked
        // up. Tests must check it, since a failed subscription would look like a service that
        // announces nothing.
        subscribed = m_bus.isConnected()
            && m_bus.connect(service, {}, collection, QStringLiteral("ItemCreated"), this, SLOT(created(QDBusMessage)))
            && m_bus.connect(service, {}, collection, QStringLiteral("ItemDeleted"), this, SLOT(deleted(QDBusMessage)));
    }
    ~ItemSignals() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    // The path of the account's one unlocked item, as the service finds it; empty when none.
    QString pathOf(const QString& account)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                           QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("SearchItems"));
        call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("account"), account}});
        // The call blocks without handling events, so signals that arrive meanwhile reach the
        // slots only when the test pumps the event loop later.
        const QDBusMessage reply = m_bus.call(call);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // SearchItems returns the unlocked items first and the locked ones second. Two unlocked
        // matches give the same empty string as none, so a non-empty path also shows that the
        // account has no unlocked duplicate.
        const QList<QDBusObjectPath> unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
        return unlocked.size() == 1 ? unlocked.first().path() : QString();
    }

    bool subscribed = false;
    std::vector<Seen> seen;

private Q_SLOTS:
    // Messages, not typed arguments: Qt matches those only once its D-Bus types are registered.
    void created(const QDBusMessage& message) { seen.push_back({'c', pathIn(message)}); }
    void deleted(const QDBusMessage& message) { seen.push_back({'d', pathIn(message)}); }

private:
    static QString pathIn(const QDBusMessage& message)
    {
        // value(0) gives an invalid variant when the message has no arguments, so the path is then
        // empty and nothing is read past the end of the list.
        return message.arguments().value(0).value<QDBusObjectPath>().path();
    }
    QDBusConnection m_bus;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the signal lists when a
// comparison fails, so it must stay in the namespace of ItemSignals.
void PrintTo(const ItemSignals::Seen& s, std::ostream* out) { *out << s.kind << ' ' << s.path.toStdString(); }

class KeyringIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyring = std::make_unique<tmk::test::KeyringFixture>();
        // A failed assertion leaves SetUp() at once with backend still null. GoogleTest skips the
        // test body then but still runs TearDown(), which is why that tests backend before using
        // it.
        ASSERT_TRUE(keyring->problem().isEmpty()) << keyring->problem().toStdString();
        backend = std::make_shared<WatchedBackend>();
        tmk::Keychain::setBackend(backend);
        // The lambda reads syncSwitch at the time of the call, so a test can change the member
        // between two writes. It holds a pointer to this fixture and must be taken out again
        // before the fixture goes away.
        tmk::Keychain::setSyncSwitchSource([this] { return std::optional<bool>(syncSwitch); });
    }
    void TearDown() override
    {
        if (backend) {
            EXPECT_FALSE(backend->onMain) << "a keyring call ran on the main thread";
        }
        // These settings are static and outlive the test. They are cleared before the keyring is
        // stopped, so that Keychain no longer holds this backend or the lambda when the next test
        // starts.
        tmk::Keychain::setBackend(nullptr);
        tmk::Keychain::setSyncSwitchSource(nullptr);
        keyring.reset();
    }

    std::unique_ptr<tmk::test::KeyringFixture> keyring;
    std::shared_ptr<WatchedBackend> backend;
    bool syncSwitch = true;
};

TEST_F(KeyringIntegration, WriteReadAndDelete)
{
    const QString account = tmk::Keychain::connectionAccount(QUuid::createUuid());
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::lookup(account)).isAbsent());
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("p@ss/wörd"), account)));
    // Emptying the table between the write and the read makes the result depend on the stored item
    // and not on what the write left in this process.
    tmk::Keychain::clearTable();
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), QStringLiteral("p@ss/wörd").toUtf8());

    // Binary bytes travel unchanged.
    const QByteArray binary("\x00\xff\x10\x80 key", 8);
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::write(binary, QStringLiteral("undo.encryption.key"), true)));
    tmk::Keychain::clearTable();
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(QStringLiteral("undo.encryption.key"))), binary);

    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::remove(account)));
    // The table is not cleared after remove(), so this also fails if a removed secret can still be
    // read from memory. The check after it asks the keyring itself.
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), std::nullopt);
    EXPECT_TRUE(tmk::test::keyringItems(account).empty());
    // Without at least one recorded call, the main-thread check in TearDown() would pass without
    // having tested anything.
    EXPECT_GT(backend->calls.load(), 0);
}

TEST_F(KeyringIntegration, RewriteWithTheOtherSyncValueLeavesOneItemWithSchemaAndAttributes)
{
    const QString account = tmk::Keychain::vaultAccount(QUuid::createUuid());
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("first"), account)));
    // writeText() takes no sync argument, so the second write gets its value from the switch
    // source. The synchronizable attribute now differs from the stored item's, and a store that
    // merely added an item would leave two for this account.
    syncSwitch = false;
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("second"), account)));

    const std::vector<tmk::test::KeyringItem> items = tmk::test::keyringItems(account);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].schema, QStringLiteral("com.bluefinch.tandemark"));
    EXPECT_EQ(items[0].account, account);
    EXPECT_EQ(items[0].synchronizable, QStringLiteral("false"));
    EXPECT_EQ(items[0].secret, QByteArray("second"));
    tmk::Keychain::clearTable();
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), QByteArray("second"));
}

TEST_F(KeyringIntegration, LockedKeyringFailsWithoutLosingTheOldSecret)
{
    const QString account = QStringLiteral("undo.encryption.key");
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::write("old-key", account, true)));
    ASSERT_TRUE(tmk::test::lockDefaultCollection());
    // With the table emptied, the lookup below has to ask the locked keyring and cannot answer
    // with the key written above.
    tmk::Keychain::clearTable();

    // No prompter on the bus: the write fails instead of waiting, and the read is an error.
    EXPECT_FALSE(QCoro::waitFor(tmk::Keychain::write("new-key", account, true)));
    const SecretLookup locked = QCoro::waitFor(tmk::Keychain::lookup(account));
    // Locked must be told apart from absent: a caller that took this for a missing key could
    // create a new one and lose access to what the old key protects.
    EXPECT_TRUE(locked.isError());

    ASSERT_TRUE(keyring->startKeyring()) << keyring->problem().toStdString();
    tmk::Keychain::clearTable();
    const SecretLookup back = QCoro::waitFor(tmk::Keychain::lookup(account));
    ASSERT_TRUE(back.isFound()) << back.error.toStdString();
    EXPECT_EQ(back.data, QByteArray("old-key"));
}

TEST_F(KeyringIntegration, ARewriteStoresTheNewItemBeforeAnyDelete)
{
    // The listener must exist before the first write, because signals sent before the subscription
    // are not delivered later.
    ItemSignals items(keyring->busAddress());
    ASSERT_TRUE(items.subscribed);
    // The signals of one sender come in order: once the marker item is announced, everything
    // the write before it caused has been heard.
    const auto writeMarkerAndWait = [&] {
        const QString marker = tmk::Keychain::vaultAccount(QUuid::createUuid());
        EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("marker"), marker)));
        const ItemSignals::Seen created{'c', items.pathOf(marker)};
        EXPECT_FALSE(created.path.isEmpty());
        // The marker must be the last signal seen, not just one of them, so nothing else may write
        // while this waits. The checks in this lambda are EXPECT_ because ASSERT_ needs a function
        // that returns void.
        EXPECT_TRUE(tmk::test::pumpUntil([&] { return !items.seen.empty() && items.seen.back() == created; },
                                         std::chrono::seconds(10)));
        return created;
    };
    struct Case {
        const char* name;
        bool flipSync;
    };
    for (const Case c : {Case{"the same sync value: nothing is deleted", false}, Case{"the sync value flips: created, then deleted", true}}) {
        SCOPED_TRACE(c.name);
        const QString account = tmk::Keychain::vaultAccount(QUuid::createUuid());
        // The flipping case leaves the switch off, so each round sets its own starting value.
        syncSwitch = true;
        ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("first"), account)));
        const QString first = items.pathOf(account);
        ASSERT_FALSE(first.isEmpty());
        // This waits for the signals of the first write before the list is cleared. Otherwise a
        // late 'c' for the first item could turn up among the signals of the second write.
        writeMarkerAndWait();
        items.seen.clear();

        // With flipSync false the switch stays true and the second write matches the stored item;
        // with flipSync true it becomes false and the attributes differ.
        syncSwitch = !c.flipSync;
        ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("second"), account)));
        const ItemSignals::Seen marker = writeMarkerAndWait();
        if (c.flipSync) {
            const QString second = items.pathOf(account);
            EXPECT_NE(second, first);
            // The exact order matters: 'c' second, 'd' first, then the marker. If the delete came
            // first, a failure between the two steps would leave the account with no secret at
            // all.
            EXPECT_EQ(items.seen, (std::vector<ItemSignals::Seen>{{'c', second}, {'d', first}, marker}));
        } else {
            // The service may announce the replaced item as created again; it deletes nothing.
            for (const ItemSignals::Seen& seen : items.seen)
                EXPECT_EQ(seen.kind, 'c') << seen.path.toStdString();
        }
        tmk::Keychain::clearTable();
        EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), QByteArray("second"));
        items.seen.clear();
    }
}

} // namespace

#include "keyring_test.moc"
