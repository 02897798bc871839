#include "plugs/content/SigV4.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

const QString emptyHash = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
const QString s3Secret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
const QString suiteSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");

struct Vector {
    const char* name;
    SigV4::Request request;
    QString accessKey;
    QString secret;
    QString canonicalHash; // the last line of the string to sign; empty: not published
    QString signature;
};

SigV4::Request s3Get(const char* query)
{
    QDateTime time = QDateTime::fromString(QStringLiteral("20130524T000000"), QStringLiteral("yyyyMMdd'T'HHmmss"));
    time.setTimeZone(QTimeZone::utc());
    return {QStringLiteral("GET"),
            QStringLiteral("/"),
            QString::fromLatin1(query),
            {{QStringLiteral("x-amz-date"), QStringLiteral("20130524T000000Z")},
             {QStringLiteral("host"), QStringLiteral("examplebucket.s3.amazonaws.com")},
             {QStringLiteral("x-amz-content-sha256"), emptyHash}},
            emptyHash,
            time,
            QStringLiteral("us-east-1"),
            QStringLiteral("s3")};
}

SigV4::Request suite(const char* method)
{
    QDateTime time = QDateTime::fromString(QStringLiteral("20150830T123600"), QStringLiteral("yyyyMMdd'T'HHmmss"));
    time.setTimeZone(QTimeZone::utc());
    return {QString::fromLatin1(method),
            QStringLiteral("/"),
            QString(),
            {{QStringLiteral("host"), QStringLiteral("example.amazonaws.com")},
             {QStringLiteral("x-amz-date"), QStringLiteral("20150830T123600Z")}},
            emptyHash,
            time,
            QStringLiteral("us-east-1"),
            QStringLiteral("service")};
}

} // namespace

TEST(SigV4, SigningKeyOfThePublishedExample)
{
    const QByteArray key = SigV4::signingKey(suiteSecret, QStringLiteral("20120215"), QStringLiteral("us-east-1"),
                                             QStringLiteral("iam"));
    EXPECT_EQ(key.toHex(), QByteArray("f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d"));
}

TEST(SigV4, PublishedSignatures)
{
    const QString s3Key = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
    const QString suiteKey = QStringLiteral("AKIDEXAMPLE");
    const Vector vectors[] = {
        {"s3 list objects", s3Get("max-keys=2&prefix=J"), s3Key, s3Secret,
         QStringLiteral("df57d21db20da04d7fa30298dd4488ba3a2b47ca3a489c74750e0f1e7df1b9b7"),
         QStringLiteral("34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7")},
        {"s3 lifecycle", s3Get("lifecycle="), s3Key, s3Secret, QString(),
         QStringLiteral("fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543")},
        {"get-vanilla", suite("GET"), suiteKey, suiteSecret, QString(),
         QStringLiteral("5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31")},
        {"post-vanilla", suite("POST"), suiteKey, suiteSecret, QString(),
         QStringLiteral("5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b")},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        const SigV4::Signature s = SigV4::sign(v.request, v.accessKey, v.secret);
        if (!v.canonicalHash.isEmpty()) {
            EXPECT_TRUE(s.stringToSign.endsWith(QLatin1Char('\n') + v.canonicalHash)) << s.stringToSign.toStdString();
        }
        EXPECT_EQ(s.signature, v.signature);
        EXPECT_EQ(s.authorization,
                  QStringLiteral("AWS4-HMAC-SHA256 Credential=%1/%2, SignedHeaders=%3, Signature=%4")
                      .arg(v.accessKey, s.scope, s.signedHeaders, v.signature));
    }
}

TEST(SigV4, S3ExampleSignsExactlyItsThreeHeadersInOrder)
{
    const SigV4::Signature s = SigV4::sign(s3Get("lifecycle="), QStringLiteral("AKIAIOSFODNN7EXAMPLE"), s3Secret);
    EXPECT_EQ(s.signedHeaders, QStringLiteral("host;x-amz-content-sha256;x-amz-date"));
    EXPECT_EQ(s.scope, QStringLiteral("20130524/us-east-1/s3/aws4_request"));
    EXPECT_EQ(s.canonicalRequest,
              QStringLiteral("GET\n/\nlifecycle=\nhost:examplebucket.s3.amazonaws.com\nx-amz-content-sha256:%1\n"
                             "x-amz-date:20130524T000000Z\n\nhost;x-amz-content-sha256;x-amz-date\n%1")
                  .arg(emptyHash));
}

TEST(SigV4, EncodingKeepsOnlyTheUnreservedBytes)
{
    const struct {
        QString raw;
        QString encoded;
    } rows[] = {
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("c+d.txt"), QStringLiteral("c%2Bd.txt")},
        {QStringLiteral("2024/"), QStringLiteral("2024%2F")},
        {QStringLiteral("caf\u00e9.txt"), QStringLiteral("caf%C3%A9.txt")},
        {QStringLiteral("A-z_0.9~"), QStringLiteral("A-z_0.9~")},
        {QStringLiteral("a&b=c"), QStringLiteral("a%26b%3Dc")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SigV4::encode(row.raw), row.encoded) << row.raw.toStdString();
}

TEST(SigV4, DatesAreUtcWhateverTheZoneOfTheTime)
{
    const QDateTime local(QDate(2013, 5, 24), QTime(2, 0, 0), QTimeZone(7200));
    EXPECT_EQ(SigV4::amzDate(local), QStringLiteral("20130524T000000Z"));
    EXPECT_EQ(SigV4::dateStamp(local), QStringLiteral("20130524"));
    EXPECT_EQ(SigV4::sha256Hex(QByteArray()), emptyHash);
}
