// The update check against a signed feed served over HTTPS on loopback: what it offers, what it
// refuses, and the date it keeps.
#include "platform/FeedUpdater.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"
#include "support/TaskWait.h"
#include "support/TestCertificate.h"
#include "support/TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace tmk::test {
namespace {

// An Ed25519 key pair made for the test.
struct SigningKey {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ~SigningKey() { EVP_PKEY_free(key); }

    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return raw;
    }
    QByteArray sign(const QByteArray& message) const
    {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(context);
        return signature.toBase64();
    }
};

QByteArray feedOf(const QList<QJsonObject>& releases)
{
    QJsonArray list;
    for (const QJsonObject& release : releases)
        list.append(release);
    return QJsonDocument(QJsonObject{{QStringLiteral("releases"), list}}).toJson(QJsonDocument::Compact);
}

QJsonObject release(const QString& version, const QString& channel = {}, const QString& page = QStringLiteral("https://example.com/download"))
{
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("build"), QStringLiteral("7")},
                       {QStringLiteral("page"), page},
                       {QStringLiteral("notes"), QStringLiteral("Faster.")}};
    if (!channel.isEmpty())
        object.insert(QStringLiteral("channel"), channel);
    return object;
}

class FeedUpdater : public ::testing::Test {
protected:
    void SetUp() override
    {
        certificate = TestCertificate::make(folder.path());
        ASSERT_TRUE(certificate.isValid());
        server = std::make_unique<TestHttpServer>([this](const TestHttpServer::Recorded& request) {
            if (request.target == "/feed.json")
                return TestHttpServer::answer(200, feed, "application/json");
            if (request.target == "/feed.json.sig" && signature)
                return TestHttpServer::answer(200, *signature, "text/plain");
            return TestHttpServer::answer(404);
        });
        ASSERT_TRUE(server->useTls(certificate.certificate, certificate.key));
        ASSERT_TRUE(server->start());
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
    }

    std::unique_ptr<tmk::FeedUpdater> make(QSet<QString> allowed = {})
    {
        tmk::FeedUpdater::Options options;
        options.feed = QUrl(server->url() + QStringLiteral("/feed.json"));
        options.publicKey = key.publicKey();
        options.currentVersion = QStringLiteral("1.4.2");
        options.defaults = defaults.get();
        options.caCertificates = QSslCertificate::fromPath(certificate.certificate);
        options.now = [this] { return now; };
        UpdateController::Delegate delegate;
        delegate.allowedChannels = [allowed] { return allowed; };
        delegate.cycleFinished = [this] { ++cycles; };
        return std::make_unique<tmk::FeedUpdater>(std::move(options), std::move(delegate));
    }

    void serve(const QByteArray& body)
    {
        feed = body;
        signature = key.sign(body);
    }

    QTemporaryDir folder;
    TestCertificate certificate;
    SigningKey key;
    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<UserDefaults> defaults;
    QByteArray feed;
    std::optional<QByteArray> signature;
    QDateTime now = QDateTime(QDate(2026, 12, 23), QTime(14, 0), Qt::UTC);
    int cycles = 0;
};

TEST_F(FeedUpdater, OffersOnlyNewerSignedReleasesOnAllowedChannelsWithHttpsPages)
{
    struct Row {
        const char* name;
        QList<QJsonObject> releases;
        QSet<QString> allowed;
        std::optional<QString> offered;
    };
    const QSet<QString> beta{QStringLiteral("beta")};
    const Row rows[] = {
        {"newer stable", {release(QStringLiteral("1.5"))}, {}, QStringLiteral("1.5")},
        {"numbers, not text", {release(QStringLiteral("1.10.0"))}, {}, QStringLiteral("1.10.0")},
        {"newest of several", {release(QStringLiteral("1.5")), release(QStringLiteral("2.0")), release(QStringLiteral("1.9"))}, {},
         QStringLiteral("2.0")},
        {"beta on stable", {release(QStringLiteral("1.6"), QStringLiteral("beta"))}, {}, std::nullopt},
        {"beta on beta", {release(QStringLiteral("1.6"), QStringLiteral("beta"))}, beta, QStringLiteral("1.6")},
        {"stable and beta on stable", {release(QStringLiteral("1.5")), release(QStringLiteral("1.6"), QStringLiteral("beta"))}, {},
         QStringLiteral("1.5")},
        {"same version", {release(QStringLiteral("1.4.2"))}, {}, std::nullopt},
        {"same with a zero", {release(QStringLiteral("1.4.2.0"))}, {}, std::nullopt},
        {"older", {release(QStringLiteral("1.4.1"))}, {}, std::nullopt},
        {"not a number", {release(QStringLiteral("1.5-rc1"))}, {}, std::nullopt},
        {"http page", {release(QStringLiteral("1.5"), {}, QStringLiteral("http://example.com/download"))}, {}, std::nullopt},
        {"file page", {release(QStringLiteral("1.5"), {}, QStringLiteral("file:///tmp/x"))}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        serve(feedOf(row.releases));
        auto updater = make(row.allowed);
        const UpdateCheckResult result = waitForTask(updater->check());
        EXPECT_FALSE(result.failure.has_value()) << row.name << ": " << result.failure.value_or(QString()).toStdString();
        ASSERT_EQ(result.offer.has_value(), row.offered.has_value()) << row.name;
        if (row.offered) {
            EXPECT_EQ(result.offer->version, *row.offered) << row.name;
            EXPECT_EQ(result.offer->page.scheme(), QStringLiteral("https"));
        }
    }
}

TEST_F(FeedUpdater, RefusesWhatIsNotSignedByTheBuildsKey)
{
    const QByteArray good = feedOf({release(QStringLiteral("9.0"))});
    QByteArray changed = good;
    changed[changed.indexOf("9.0")] = '8';
    SigningKey other;
    struct Row {
        const char* name;
        QByteArray body;
        std::optional<QByteArray> signature;
        QString reason;
    };
    const Row rows[] = {
        {"one byte changed", changed, key.sign(good), tmk::FeedUpdater::badSignatureText},
        {"no signature file", good, std::nullopt, tmk::FeedUpdater::badSignatureText},
        {"empty signature", good, QByteArray(), tmk::FeedUpdater::badSignatureText},
        {"signature not Base64", good, QByteArray("not base64 at all!"), tmk::FeedUpdater::badSignatureText},
        {"another key", good, other.sign(good), tmk::FeedUpdater::badSignatureText},
        {"too large", QByteArray(tmk::FeedUpdater::maxFeedBytes + 1, ' '), std::nullopt, tmk::FeedUpdater::tooLargeText},
    };
    for (const Row& row : rows) {
        feed = row.body;
        signature = row.signature;
        auto updater = make();
        const UpdateCheckResult result = waitForTask(updater->check());
        EXPECT_FALSE(result.offer.has_value()) << row.name;
        EXPECT_EQ(result.failure, row.reason) << row.name;
    }
    // Signed, yet not the feed's form.
    serve("[1, 2]");
    EXPECT_EQ(waitForTask(make()->check()).failure, tmk::FeedUpdater::unreadableText);
}

TEST_F(FeedUpdater, LastCheckMovesAfterEveryCycleAndOutlivesARestart)
{
    auto updater = make();
    EXPECT_FALSE(updater->lastUpdateCheckDate().has_value());
    feed = "garbage";
    signature.reset();
    waitForTask(updater->check());
    EXPECT_EQ(updater->lastUpdateCheckDate(), now);
    EXPECT_EQ(cycles, 1);
    now = now.addSecs(3600);
    serve(feedOf({release(QStringLiteral("2.0"))}));
    waitForTask(updater->check());
    EXPECT_EQ(updater->lastUpdateCheckDate(), now);
    EXPECT_EQ(cycles, 2);
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_FALSE(updater->allowsAutomaticUpdates());

    // A new run reads the stored date.
    updater.reset();
    defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
    EXPECT_EQ(make()->lastUpdateCheckDate(), now);
    EXPECT_EQ(defaults->text(tmk::FeedUpdater::lastCheckKey), json::formatDate(now));
}

TEST_F(FeedUpdater, UnreachableServerIsAFailedCycle)
{
    auto updater = make();
    server.reset(); // nobody listens now
    const UpdateCheckResult result = waitForTask(updater->check());
    EXPECT_EQ(result.failure, tmk::FeedUpdater::unreachableText);
    EXPECT_EQ(cycles, 1);
}

TEST(FeedUpdaterBuild, KeysAndFeedsOfTheBuild)
{
    EXPECT_EQ(tmk::FeedUpdater::decodePublicKey(QString::fromLatin1(QByteArray(32, 'k').toBase64())), QByteArray(32, 'k'));
    EXPECT_FALSE(tmk::FeedUpdater::decodePublicKey(QString::fromLatin1(QByteArray(31, 'k').toBase64())).has_value());
    EXPECT_FALSE(tmk::FeedUpdater::decodePublicKey(QStringLiteral("*not*base64*")).has_value());
    EXPECT_FALSE(tmk::FeedUpdater::decodePublicKey(QString()).has_value());
    // This build sets neither, so it has no updater.
    EXPECT_EQ(tmk::FeedUpdater::fromBuild(QStringLiteral("1.0"), {}), nullptr);
}

} // namespace
} // namespace tmk::test
