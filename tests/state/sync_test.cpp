// Sync of records between two computers: each with its own data folder and folder store, rsync
// playing the sync tool; the memory pair where no files are needed.
#include "SyncFixture.h"

#include "state/Keychain.h"

#include <QCoroTask>

using tmk::Connection;
using tmk::ConnectionKind;
using tmk::VaultItem;
using tmk::test::namesOf;
using tmk::test::stampOf;

namespace {

class Sync : public tmk::test::SyncFixture {
protected:
    using Computer = tmk::test::Computer;

    // A connection made on A and copied to B.
    Connection shared()
    {
        Connection c = Connection::make(QStringLiteral("orders-db"), ConnectionKind::Postgres);
        a.store->upsertConnection(c);
        copySync(a, b);
        return *b.store->connection(c.id);
    }
    Connection renamed(Computer& where, const Connection& c, const char* name)
    {
        Connection edit = *where.store->connection(c.id);
        edit.name = QString::fromUtf8(name);
        where.store->upsertConnection(edit);
        return edit;
    }
};

TEST_F(Sync, TheLaterEditWinsOnBothSidesAndATieKeepsEachOwn)
{
    a.open();
    b.open();
    const Connection c = shared();
    EXPECT_EQ(namesOf(b.store->connections()), QStringList{QStringLiteral("orders-db")});

    // A edits first, B a second later: B's edit wins on both.
    a.tick();
    renamed(a, c, "edited on A");
    b.tick(2);
    renamed(b, c, "edited on B");
    copySync(a, b);
    EXPECT_EQ(namesOf(b.store->connections()), QStringList{QStringLiteral("edited on B")});
    // B's next change carries its merged lists back.
    b.store->upsertVaultItem(VaultItem{});
    copySync(b, a);
    EXPECT_EQ(namesOf(a.store->connections()), QStringList{QStringLiteral("edited on B")});

    // Both edit within the same second: dates travel in whole seconds and a tie keeps the held one.
    a.now = b.now = b.now.addSecs(10);
    renamed(a, c, "tie A");
    renamed(b, c, "tie B");
    copySync(a, b);
    EXPECT_EQ(namesOf(b.store->connections()), QStringList{QStringLiteral("tie B")});
    b.store->upsertVaultItem(VaultItem{});
    copySync(b, a);
    EXPECT_EQ(namesOf(a.store->connections()), QStringList{QStringLiteral("tie A")});
    EXPECT_EQ(a.store->vaultItems().size(), 2) << "the same pull merged the rest";
}

TEST_F(Sync, TombstonesTravelAndAbsenceIsNoDeletion)
{
    a.open();
    b.open();
    const Connection c = shared();
    const QString account = tmk::Keychain::connectionAccount(c.id);

    // Only B has this one; A's lists lack it.
    const Connection onlyB = Connection::make(QStringLiteral("only on B"), ConnectionKind::Redis);
    b.store->upsertConnection(onlyB);

    a.tick();
    a.store->deleteConnection(c.id);
    // A's delete removed A's secret; B keeps a secret of its own under the same account.
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("b-secret"), account)));
    const int removals = secrets->removeCount();

    copySync(a, b);
    EXPECT_EQ(b.store->connection(c.id), std::nullopt);
    EXPECT_EQ(namesOf(b.store->connections()), QStringList{QStringLiteral("only on B")});
    const auto tombstone = std::find_if(b.store->allConnections().begin(), b.store->allConnections().end(),
                                        [&](const Connection& x) { return x.id == c.id; });
    ASSERT_NE(tombstone, b.store->allConnections().end());
    EXPECT_TRUE(tombstone->deleted);
    // Anything the merge queued on the keyring runs before this later write completes.
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("probe"), QStringLiteral("probe"))));
    EXPECT_EQ(secrets->removeCount(), removals);
    EXPECT_TRUE(secrets->item(account).has_value());
}

TEST_F(Sync, WithSyncOffOnlyTheSettingsKeysAreWritten)
{
    a.syncOn = false;
    a.open();
    a.store->upsertConnection(Connection::make(QStringLiteral("x"), ConnectionKind::Ssh));
    a.store->setPaused(true);
    EXPECT_TRUE(QFileInfo::exists(a.keyFile(QStringLiteral("tmk.paused"))));
    EXPECT_TRUE(QFileInfo::exists(a.keyFile(QStringLiteral("tmk.defaults"))));
    EXPECT_TRUE(QFileInfo::exists(a.keyFile(QStringLiteral("tmk.disabledPlugs"))));
    for (const char* key : {"tmk.connections", "tmk.vault", "tmk.rules", "tmk.clients"})
        EXPECT_FALSE(QFileInfo::exists(a.keyFile(QString::fromUtf8(key)))) << key;
    EXPECT_TRUE(a.relay.payloads.isEmpty());

    // A computer with sync on takes the pause at its next pull.
    b.open();
    copySync(a, b);
    EXPECT_TRUE(b.store->paused());
    EXPECT_TRUE(b.store->connections().isEmpty());

    // Switching sync on stores the switch and pushes the payload at once; off pushes nothing.
    a.store->setSyncEnabled(true);
    EXPECT_EQ(a.switchWrites, QList<bool>{true});
    ASSERT_EQ(a.relay.payloads.size(), 1);
    EXPECT_EQ(a.relay.payloads.first(), encoded(a.store->syncPayload().toJson()));
    a.store->setSyncEnabled(false);
    EXPECT_EQ(a.switchWrites, (QList<bool>{true, false}));
    EXPECT_EQ(a.relay.payloads.size(), 1);
}

TEST_F(Sync, APullWritesTheStateFileOnceAndPushesNothing)
{
    auto [kvsA, kvsB] = tmk::test::MemoryKeyValueStore::makePair();
    a.open(kvsA);
    b.open(kvsB);
    for (int i = 0; i < 3; ++i)
        a.store->upsertConnection(Connection::make(QStringLiteral("c%1").arg(i), ConnectionKind::Mysql));
    a.store->setPaused(true);
    const auto cloudBefore = kvsA->cloud()->values;

    QSignalSpy writes(b.store.get(), &tmk::Store::stateFileWritten);
    b.store->pullFromCloud();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(b.store->connections().size(), 3);
    EXPECT_TRUE(b.store->paused());
    EXPECT_TRUE(b.relay.payloads.isEmpty());
    EXPECT_EQ(kvsB->cloud()->values, cloudBefore) << "nothing written back to the key-value store";
}

TEST_F(Sync, OwnWritesStartNoLoopAndUnchangedKeysKeepTheirFiles)
{
    a.open();
    auto* kvs = static_cast<tmk::FolderKeyValueStore*>(a.kvs);
    QSignalSpy external(kvs, &tmk::KeyValueSync::changedExternally);
    QSignalSpy writes(a.store.get(), &tmk::Store::stateFileWritten);

    a.store->upsertConnection(Connection::make(QStringLiteral("one"), ConnectionKind::Ssh));
    const auto connections = stampOf(a.keyFile(QStringLiteral("tmk.connections")));
    const auto vault = stampOf(a.keyFile(QStringLiteral("tmk.vault")));
    ASSERT_NE(vault.inode, 0u);

    a.tick();
    a.store->upsertConnection(Connection::make(QStringLiteral("two"), ConnectionKind::Ssh));
    EXPECT_EQ(stampOf(a.keyFile(QStringLiteral("tmk.vault"))), vault) << "same bytes, same file";
    EXPECT_NE(stampOf(a.keyFile(QStringLiteral("tmk.connections"))), connections);

    // Someone else's file is the positive event; by then our own writes would have been heard.
    const auto settled = stampOf(a.keyFile(QStringLiteral("tmk.connections")));
    drop(a.keyFile(QStringLiteral("other.key")), "{\"type\":\"bool\",\"value\":true}");
    ASSERT_EQ(writes.count(), 2);
    ASSERT_TRUE(writes.wait(10000)) << "the pull after someone else's file";
    EXPECT_EQ(external.count(), 1) << "our own writes raised no change";
    EXPECT_EQ(writes.count(), 3) << "two upserts and the one pull";
    EXPECT_EQ(stampOf(a.keyFile(QStringLiteral("tmk.connections"))), settled) << "the pull wrote no key file";
    EXPECT_EQ(a.store->connections().size(), 2);
}

TEST_F(Sync, BadSettingsKeysAndPayloadsAreIgnored)
{
    a.open();
    a.store->setDisabledPlugs({QStringLiteral("web")});
    // A plug list holding a number is ignored as a whole.
    waitForPull(*a.store, [&] {
        drop(a.keyFile(QStringLiteral("tmk.disabledPlugs")), R"({"type":"strings","value":["web","files",5]})");
    });
    EXPECT_EQ(a.store->disabledPlugs(), QSet<QString>{QStringLiteral("web")});

    // A payload missing "paused" is refused whole; a complete one merges.
    tmk::SyncPayload payload = a.store->syncPayload();
    payload.connections = {Connection::make(QStringLiteral("from the relay"), ConnectionKind::Redis)};
    payload.connections.first().updatedAt = a.now;
    QJsonObject json = payload.toJson();
    json.remove(QStringLiteral("paused"));
    a.store->applySyncPayload(encoded(json));
    EXPECT_TRUE(a.store->connections().isEmpty());
    a.store->applySyncPayload(encoded(payload.toJson()));
    EXPECT_EQ(namesOf(a.store->connections()), QStringList{QStringLiteral("from the relay")});
    EXPECT_TRUE(a.relay.payloads.size() == 1) << "only the plug setting pushed; applying pushes nothing";
}

} // namespace
