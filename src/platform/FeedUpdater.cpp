/*
 * Checks a signed release feed and reports at most one newer release. Manual and timed checks both
 * pass through run() to check(), which fetches the feed and its signature, verifies the bytes and
 * only then lets choose() parse them. Failures travel as text in the result. The two callers of
 * run() test m_checking to avoid overlapping checks; check() sets it but doesn't test it. The
 * coroutines use the object again after each wait, so it must outlive a running check.
 */
#include "platform/FeedUpdater.h"

#include "platform/Json.h"
#include "platform/Threads.h"
#include "platform/UserDefaults.h"

#include <AppVersion.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <qcoro/qcoronetworkreply.h>

#include <openssl/evp.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcUpdates, "tmk.updates")

constexpr int kDailyCheckMs = 60 * 60 * 1000; // looked at hourly, run once a day
constexpr qint64 kDaySeconds = 24 * 60 * 60;

} // namespace

FeedUpdater::FeedUpdater(Options options, Delegate delegate, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_delegate(std::move(delegate)), m_network(new QNetworkAccessManager(this))
{
    // Redirects are followed, but not from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_daily.setInterval(kDailyCheckMs);
    connect(&m_daily, &QTimer::timeout, this, &FeedUpdater::quietCheckIfDue);
}

FeedUpdater::~FeedUpdater() = default;

// Surrounding whitespace is tolerated; any other character outside Base64 makes decoding fail
// instead of being skipped.
std::optional<QByteArray> FeedUpdater::decodePublicKey(const QString& base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

// Returns null when the feed address or the key is unusable, so the caller must be ready to have
// no updater.
std::unique_ptr<FeedUpdater> FeedUpdater::fromBuild(const QString& currentVersion, Delegate delegate)
{
    const QUrl feed(QStringLiteral(TMK_UPDATE_FEED_URL));
    const std::optional<QByteArray> key = decodePublicKey(QStringLiteral(TMK_UPDATE_PUBLIC_KEY));
    if (!feed.isValid() || feed.scheme() != QLatin1String("https") || feed.host().isEmpty() || !key)
        return nullptr;
    Options options;
    options.feed = feed;
    options.publicKey = *key;
    options.currentVersion = currentVersion;
    return std::make_unique<FeedUpdater>(std::move(options), std::move(delegate));
}

// The sizes are checked first because OpenSSL gets bare pointers. Ed25519 does its own hashing, so
// no digest is named and the whole message goes in with one call. Only a result of 1 means a
// match; 0 and negative values both count as a failure.
bool FeedUpdater::verify(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                                size_t(publicKey.size()));
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool good = false;
    if (context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1)
        good = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                                reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return good;
}

// Compares part by part as numbers, with missing parts read as 0: "1.10" is above "1.9", and "1.2"
// equals "1.2.0".
std::optional<int> FeedUpdater::compareVersions(const QString& a, const QString& b)
{
    const auto parts = [](const QString& text) -> std::optional<QList<qint64>> {
        QList<qint64> numbers;
        if (text.isEmpty())
            return std::nullopt;
        for (const QString& part : text.split(QLatin1Char('.'))) {
            bool ok = false;
            const qint64 n = part.toLongLong(&ok);
            // The test of the first character refuses "+1" and " 1", which toLongLong() would
            // accept.
            if (!ok || n < 0 || part.isEmpty() || !part.front().isDigit())
                return std::nullopt;
            numbers.append(n);
        }
        return numbers;
    };
    const auto left = parts(a);
    const auto right = parts(b);
    if (!left || !right)
        return std::nullopt;
    for (qsizetype i = 0; i < qMax(left->size(), right->size()); ++i) {
        const qint64 x = i < left->size() ? left->at(i) : 0;
        const qint64 y = i < right->size() ? right->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Expects bytes whose signature has already been verified. One unusable release is skipped and
// doesn't spoil the rest; only a feed without a releases array is a failure. No offer and no
// failure means there is nothing newer.
UpdateCheckResult FeedUpdater::choose(const QByteArray& feed, const QString& currentVersion, const QSet<QString>& allowed)
{
    UpdateCheckResult result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(feed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !document.object().value(QStringLiteral("releases")).isArray()) {
        result.failure = unreadableText;
        return result;
    }
    for (const QJsonValue& value : document.object().value(QStringLiteral("releases")).toArray()) {
        // An entry that isn't an object becomes an empty one, and the page test below drops it.
        const QJsonObject object = value.toObject();
        UpdateRelease release;
        release.version = object.value(QStringLiteral("version")).toString();
        release.build = object.value(QStringLiteral("build")).toString();
        release.channel = object.value(QStringLiteral("channel")).toString();
        release.page = QUrl(object.value(QStringLiteral("page")).toString(), QUrl::StrictMode);
        release.notes = object.value(QStringLiteral("notes")).toString();
        // A release without a channel is open to everyone.
        if (!release.channel.isEmpty() && !allowed.contains(release.channel))
            continue;
        if (!release.page.isValid() || release.page.scheme() != QLatin1String("https") || release.page.host().isEmpty())
            continue;
        // A version that can't be compared counts as equal and is skipped. If the running version
        // itself isn't dotted numbers, nothing is offered.
        if (compareVersions(release.version, currentVersion).value_or(0) <= 0)
            continue;
        // Feed order doesn't matter: with 1.3, 1.5 and 1.4 listed, 1.5 replaces 1.3 and 1.4 is
        // passed over. Of two equal versions the first stays.
        if (result.offer && compareVersions(release.version, result.offer->version).value_or(0) <= 0)
            continue;
        result.offer = release;
    }
    return result;
}

QCoro::Task<FeedUpdater::Fetched> FeedUpdater::fetch(QUrl url)
{
    QNetworkRequest request(url);
    // The given certificates replace the system's for this request, they don't add to them.
    if (!m_options.caCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(m_options.caCertificates);
        request.setSslConfiguration(tls);
    }
    request.setTransferTimeout(30000);
    QNetworkReply* raw = m_network->get(request);
    // Deleted later, since the coroutine may resume inside one of the reply's own signals.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });
    raw->setReadBufferSize(256 * 1024);
    // Shared, because the handlers below live as long as the reply, which can outlast this
    // coroutine.
    auto fetched = std::make_shared<Fetched>();
    // The first call records the failure and later ones do nothing. The abort is queued so that it
    // doesn't run inside the signal handler that asked for it.
    const auto tooLarge = [raw, fetched] {
        if (!fetched->failure) {
            fetched->failure = tooLargeText;
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    // Refuses an oversized body by its announced length. That header may be absent or wrong, so
    // the received bytes are counted as well.
    connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, tooLarge] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxFeedBytes)
            tooLarge();
    });
    connect(raw, &QIODevice::readyRead, raw, [raw, fetched, tooLarge] {
        if (fetched->failure)
            return;
        fetched->body += raw->readAll();
        if (fetched->body.size() > maxFeedBytes)
            tooLarge();
    });
    co_await reply.get();
    // Has to come before the error test: the abort also ends in a network error, which would hide
    // the text about the size.
    if (fetched->failure) {
        fetched->body.clear();
        co_return *fetched;
    }
    // Takes what arrived after the last readyRead, so the size is checked once more.
    fetched->body += raw->readAll();
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (fetched->body.size() > maxFeedBytes) {
        fetched->failure = tooLargeText;
    } else if (raw->error() != QNetworkReply::NoError || status != 200) {
        qCInfo(lcUpdates) << "update check:" << raw->errorString();
        fetched->failure = unreachableText;
    }
    co_return *fetched;
}

QCoro::Task<UpdateCheckResult> FeedUpdater::check()
{
    m_checking = true;
    UpdateCheckResult result;
    const QUrl feedUrl = m_options.feed;
    const Fetched feed = co_await fetch(feedUrl);
    QUrl signatureUrl = feedUrl;
    // The suffix goes on the path, not on the end of the URL, so a query survives: `feed.json?c=1`
    // becomes `feed.json.sig?c=1`.
    signatureUrl.setPath(signatureUrl.path() + QStringLiteral(".sig"));
    if (feed.failure) {
        result.failure = feed.failure;
    } else {
        const Fetched signature = co_await fetch(signatureUrl);
        // An oversized signature keeps its own message; an unreachable one falls through to the
        // test below.
        if (signature.failure && signature.failure != unreachableText) {
            result.failure = signature.failure;
        } else {
            // A missing or broken signature reads the same as a wrong one: nothing unsigned is read.
            const auto decoded = QByteArray::fromBase64Encoding(signature.body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
            if (signature.failure || !decoded || !verify(m_options.publicKey, feed.body, decoded.decoded)) {
                result.failure = badSignatureText;
            } else {
                // Asked after the downloads, so a channel change made meanwhile counts. Without a
                // callback, only releases that name no channel remain.
                const QSet<QString> allowed = m_delegate.allowedChannels ? m_delegate.allowedChannels() : QSet<QString>{};
                result = choose(feed.body, m_options.currentVersion, allowed);
            }
        }
    }
    (void)defaults().set(lastCheckKey, json::formatDate(now()));
    // Cleared before the delegate is told, so canCheckForUpdates() is already true inside
    // cycleFinished.
    m_checking = false;
    if (m_delegate.cycleFinished)
        m_delegate.cycleFinished();
    co_return result;
}

// A quiet check speaks up only for an offer. A check the user asked for also presents failures and
// the news that nothing is newer.
QCoro::Task<> FeedUpdater::run(bool userInitiated)
{
    const UpdateCheckResult result = co_await check();
    if (m_delegate.present && (userInitiated || result.offer))
        m_delegate.present(result, userInitiated);
}

void FeedUpdater::checkForUpdates()
{
    if (m_checking)
        return;
    // The updater is passed as a parameter because parameters are copied into the coroutine, while
    // captures would die with the temporary lambda at the first wait.
    [](FeedUpdater* self) -> Detached { co_await self->run(true); }(this);
}

// The repeating timer first fires after an hour, so a single look after one minute covers short
// sessions.
void FeedUpdater::start()
{
    m_daily.start();
    QTimer::singleShot(60 * 1000, this, &FeedUpdater::quietCheckIfDue);
}

void FeedUpdater::quietCheckIfDue()
{
    if (m_checking || !automaticallyChecksForUpdates())
        return;
    // No stored date means a check is due. check() stores the date after failures too, so an
    // unreachable server is tried again a day later, not at the next hourly look.
    const std::optional<QDateTime> last = lastUpdateCheckDate();
    if (last && last->secsTo(now()) < kDaySeconds)
        return;
    [](FeedUpdater* self) -> Detached { co_await self->run(false); }(this);
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    // Automatic checks stay off until the setting has been stored as on.
    return defaults().boolValue(automaticChecksKey).value_or(false);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    (void)defaults().set(automaticChecksKey, on);
}

std::optional<QDateTime> FeedUpdater::lastUpdateCheckDate() const
{
    const std::optional<QString> text = defaults().text(lastCheckKey);
    return text ? json::parseDate(*text) : std::nullopt;
}

UserDefaults& FeedUpdater::defaults() const
{
    return m_options.defaults ? *m_options.defaults : UserDefaults::shared();
}

QDateTime FeedUpdater::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

} // namespace tmk
