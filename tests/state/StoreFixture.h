/*
 * Gives each test a Store built on throwaway parts, so its state lives in one temporary folder and
 * its time stands still until the test changes it. SetUp installs the static Keychain settings
 * first; a test then calls one of the two opening methods, which replace the current store with a
 * new one on the same folder. What the earlier store left on disk is what the next one starts
 * from, so a second call works as a restart.
 */
#pragma once

// A Store over a fresh data folder, an in-memory keyring, the fake key-value store and a clock the
// test moves.
#include "platform/MemorySecretBackend.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/MemoryKeyValueStore.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::test {

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        secrets = std::make_shared<MemorySecretBackend>();
        Keychain::setBackend(secrets);
        Keychain::setSyncSwitchSource([] { return std::optional<bool>(); });
    }
    void TearDown() override
    {
        // The store goes first, while the keyring backend it was opened with is still installed.
        store.reset();
        Keychain::setBackend(nullptr);
        Keychain::setSyncSwitchSource(nullptr);
    }

    QString folder() const { return root.filePath(QStringLiteral("Tandemark")); }
    QString statePath() const { return folder() + QStringLiteral("/state.json"); }

    Store& open()
    {
        store.reset();
        Store::Options options;
        options.dataFolder = folder();
        // Reads the member at each call, so assigning to now moves the time of a store that is
        // already open.
        options.clock = [this] { return now; };
        options.keyValueStore = new MemoryKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<Store>(std::move(options));
        return *store;
    }

    // A store that syncs, pushing its payloads to `relay`; `syncedValues` is its key-value store.
    Store& openSyncing(SyncRelay& relay)
    {
        store.reset();
        Store::Options options;
        options.dataFolder = folder();
        options.clock = [this] { return now; };
        // Kept as a raw pointer for the test to look into; it dangles once the store is reset or
        // reopened.
        syncedValues = new MemoryKeyValueStore();
        options.keyValueStore = syncedValues;
        options.syncSwitch = [] { return std::optional<bool>(true); };
        options.relay = &relay;
        store = std::make_unique<Store>(std::move(options));
        return *store;
    }

    void writeState(const QByteArray& bytes)
    {
        QDir().mkpath(folder());
        QFile file(statePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray readFile(const QString& path) const
    {
        QFile file(path);
        // A missing file and an empty one both come back as empty bytes.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    QTemporaryDir root;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0, 250), Qt::UTC);
    std::shared_ptr<MemorySecretBackend> secrets;
    std::unique_ptr<Store> store;
    MemoryKeyValueStore* syncedValues = nullptr; // owned by the store of openSyncing
};

} // namespace tmk::test
