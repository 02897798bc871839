// The phone relay from outside: tandemark-testhub headless with the keyring on a private bus,
// the trust alerts answering yes, and phone_driver playing the companion app on the zone folder.
#include "TesthubFixture.h"
#include "support/KeyringFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

// The test starts a hub that sends its approval requests to a phone, then makes three calls from
// the command-line tool and answers each through phone_driver. Each call stays running as its own
// process while the phone lists the waiting request and answers it, and the two sides meet only in
// the zone folder. The hub and the phone work at their own pace, so the steps are joined by
// polling and fixed waits. The phone's runs share one key file, id and name, which makes them one
// phone to the hub.
const QString kPhone = QStringLiteral(TMK_BINARY_DIR "/tests/phone_driver");
const QString kRelayFixture = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/fixtures/relay-state.json");

// As the first base class it is constructed before the fixture and destroyed after it, so the bus
// outlives the hub. A member of the test class would be constructed after the fixture.
struct PrivateKeyring {
    test::KeyringFixture keyring;
};

class PhoneRelayEndToEnd : protected PrivateKeyring, public test::TesthubFixture {
protected:
    void checkRequirements() override
    {
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        ASSERT_TRUE(QFileInfo::exists(kPhone));
    }
    QStringList extraEnvironment() const override
    {
        // The second variable makes the hub's main() replace both trust alerts with ones that
        // answer yes, since nobody is there to click them.
        return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + keyring.busAddress(), QStringLiteral("TMK_TESTHUB_ALERTS=yes")};
    }
    // With this variable set to 1 the hub would keep its secrets in memory and not use the keyring
    // on the private bus.
    QStringList removedEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING")}; }

    void prepare()
    {
        // QFile::copy does not overwrite an existing file, so the fixture's state has to go first.
        QFile::remove(dataFolder() + "/state.json");
        ASSERT_TRUE(QFile::copy(kRelayFixture, dataFolder() + "/state.json"));
        QDir().mkpath(configHome() + "/Tandemark");
        QFile defaults(configHome() + "/Tandemark/defaults.json");
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"ap.sendToPhone":true,"ap.showPanel":false,"ap.notify":false})");
        defaults.close();
        test::ChildProcess keygen;
        // Makes the P-256 private key that each run of phone() is given. It must exist before the
        // first of them.
        ASSERT_TRUE(keygen.start("/usr/bin/openssl", {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key()}));
        ASSERT_EQ(keygen.finish(30s), 0);
    }
    QString key() const { return runtime() + "/phone.pem"; }
    QString zone() const { return dataFolder() + "/Sync/zones/Tandemark"; }

    // One run of the phone; its lines.
    QList<QByteArray> phone(const QStringList& arguments, int expectedCode = 0)
    {
        test::ChildProcess run;
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(run.start(kPhone, QStringList{"--zone", zone(), "--key", key(), "--id", "PHONE-1", "--name", "Test Phone"} + arguments,
                              childOptions()));
        run.closeInput();
        EXPECT_EQ(run.finish(60s), expectedCode) << arguments.join(' ').toStdString() << run.err.toStdString();
        QList<QByteArray> lines = run.out.split('\n');
        // Splitting "a\nb\n" gives "a", "b" and an empty piece. Dropping the empty pieces makes no
        // output an empty list, which pending() and the last check of the list rely on.
        lines.removeAll(QByteArray());
        return lines;
    }
    QList<QJsonObject> records(const QString& command)
    {
        QList<QJsonObject> out;
        // A line that is not a JSON object becomes an empty object and still counts as a record.
        for (const QByteArray& line : phone({command}))
            out << QJsonDocument::fromJson(line).object();
        return out;
    }
    // Waits until the phone sees a pending request; its record.
    std::optional<QJsonObject> pending()
    {
        // The deadline is checked only between runs of the phone, so the wait can last longer than
        // 30 s by one run.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto list = records("list");
            if (!list.isEmpty())
                return list.first();
            std::this_thread::sleep_for(200ms);
        }
        return std::nullopt;
    }
    std::unique_ptr<test::ChildProcess> call(const QString& target, const QString& input)
    {
        auto cli = std::make_unique<test::ChildProcess>();
        // The input goes into the JSON unescaped, so it must hold no quotes or backslashes. It
        // must not contain "approve-me" either, or the hub's scripted presenter would approve the
        // call before the phone does.
        const QString args = QStringLiteral(R"({"target":"%1","input":"%2"})").arg(target, input);
        EXPECT_TRUE(cli->start(test::kTesthub, {"--cli", "call", "fake_write", args}, childOptions()));
        cli->closeInput();
        // Returned while still running: the call ends only after its request is answered, so the
        // test has to be free to play the phone meanwhile.
        return cli;
    }
};

TEST_F(PhoneRelayEndToEnd, ThePhoneAnswersThroughTheSyncFolder)
{
    // An ASSERT inside prepare() ends only prepare(); this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(prepare());
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(zone() + "/zone.json"); }, 15000));
    // value(0) gives an empty array when nothing was printed, so that case fails the size check
    // and does not index out of range.
    ASSERT_EQ(phone({"code"}).value(0).size(), 39);
    phone({"announce"});
    std::this_thread::sleep_for(7s); // one watch pass: offered and trusted

    // Approved always from the phone: runs.
    auto first = call("stage-db", "from the phone");
    auto request = pending();
    ASSERT_TRUE(request) << readAll(appLog()).toStdString();
    EXPECT_EQ(request->value("tier").toString(), "staging");
    EXPECT_EQ(request->value("risk").toInteger(), 1);
    EXPECT_EQ(request->value("requireAuth").toInteger(), 0);
    // --first-pending fits because the calls are made one at a time, so a single request is
    // waiting.
    phone({"answer", "--first-pending", "--status", "approvedAlways"});
    EXPECT_EQ(first->finish(60s), 0) << first->out.toStdString() << first->err.toStdString();
    EXPECT_TRUE(first->out.contains("fake_write ran on stage-db")) << first->out.toStdString();

    // Production needs the owner, whom the offscreen platform cannot ask.
    auto second = call("prod-db", "second");
    request = pending();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->value("requireAuth").toInteger(), 1);
    phone({"answer", "--first-pending", "--status", "approved"});
    second->finish(60s);
    // The exit code is left unchecked, and the message may come on either output stream.
    EXPECT_TRUE((second->out + second->err).contains("Could not confirm it was you: This device can't confirm it's you."))
        << second->out.toStdString() << second->err.toStdString();

    // A bad signature leaves it waiting; an unsigned decline ends it.
    auto third = call("prod-db", "third");
    request = pending();
    ASSERT_TRUE(request);
    phone({"answer", "--first-pending", "--status", "approved", "--bad-signature"});
    std::this_thread::sleep_for(3s);
    // A wait of 0 ms only asks whether the process has ended. No value means the call is still
    // waiting after the 3 s the hub had to read the rejected answer.
    EXPECT_FALSE(third->wait(0ms).has_value());
    phone({"answer", "--request", request->value("recordName").toString(), "--status", "denied", "--unsigned"});
    third->finish(60s);
    EXPECT_TRUE((third->out + third->err).contains("Declined on Test Phone")) << third->out.toStdString() << third->err.toStdString();

    std::this_thread::sleep_for(6s);
    // One event for each call: run, not confirmed, declined. The answer with the bad signature
    // adds no fourth.
    EXPECT_EQ(records("events").size(), 3);
    EXPECT_TRUE(phone({"list"}).isEmpty());
    // Only the group's and others' read and write bits are compared: mode 0600 passes, 0644 fails.
    for (const QFileInfo& file : QDir(zone()).entryInfoList({"*.record"}, QDir::Files))
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
}

} // namespace
} // namespace tmk
