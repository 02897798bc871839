#pragma once

// What the storage tests share: an s3 connection to a recording fake, its keys in an in-memory
// keyring, and a client over one transport with a fixed clock.
#include "ChildFixture.h"
#include "support/TestHttpServer.h"

#include "platform/MemorySecretBackend.h"
#include "plugs/content/HttpTransport.h"
#include "plugs/content/S3Client.h"
#include "state/Connection.h"
#include "state/Keychain.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::test {

inline const QString storageSecret = QStringLiteral("s3cr3t-Key/with+signs");

class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::clearTable();
        Keychain::setBackend(secrets);
        ASSERT_TRUE(fake.start());
    }
    void TearDown() override
    {
        Keychain::clearTable();
        Keychain::setBackend(nullptr);
    }

    // An s3 connection named "files" on `host`, keys stored unless `secret` is none.
    Connection s3Connection(const QString& host, std::optional<QString> secret = storageSecret,
                            const QString& accessKey = QStringLiteral("AKIDTEST"))
    {
        Connection c = Connection::make(QStringLiteral("files"), ConnectionKind::S3);
        c.host = host;
        c.username = accessKey;
        c.database = QStringLiteral("logs");
        if (secret)
            secrets->putItem(Keychain::connectionAccount(c.id), {secret->toUtf8(), false});
        return c;
    }
    Connection fakeConnection() { return s3Connection(fake.url()); }

    S3Client::Options options()
    {
        return {&transport, [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc()); }};
    }
    S3Client client(const Connection& c) { return *await(S3Client::make(c, options())).value; }

    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    HttpTransport transport;
    TestHttpServer fake;
};

} // namespace tmk::test
