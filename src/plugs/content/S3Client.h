#pragma once

#include "plugs/content/HttpTransport.h"
#include "state/Connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tmk {

// A client of one S3-compatible store (AWS S3, R2, MinIO, Ceph's gateway), made afresh from a
// saved connection for each step: path-style requests signed with SigV4. The secret stays in
// the value and only enters the key derivation. Main thread.
class S3Client {
public:
    struct Options {
        HttpTransport* transport = nullptr;        // required
        std::function<QDateTime()> now;            // empty: the system clock
        int idleTimeoutMs = 120000;
    };

    struct Object {
        QString key;
        qint64 size = 0;
        QString modified;
        bool operator==(const Object&) const = default;
    };
    struct Listing {
        QList<Object> objects;
        QStringList prefixes;
    };

    // What send puts on the wire, before it goes: for tests of the canonical form.
    struct Built {
        QUrl url;
        QString canonicalPath;
        QString canonicalQuery;
        QString host;
        QString payloadHash;
        QString amzDate;
        QString scope;
        QString authorization;
    };

    QUrl endpoint;
    QString region;
    QString accessKey;

    // Throws ToolError: "<name> has no valid endpoint URL.", "<name> needs an access key ID and
    // secret. Add them in Tandemark.", or the keyring's sentence when it cannot be read.
    static QCoro::Task<S3Client> make(Connection connection, Options options);
    // The same from a secret already read (none: no secret).
    static S3Client make(const Connection& connection, std::optional<QString> secret, Options options);

    Built build(const QString& method, const QString& bucket, const QString& key, const QMap<QString, QString>& query,
                const QByteArray& body) const;

    // Any HTTP status comes back; network failures throw. maxBody, skipOverCap: see HttpTransport.
    QCoro::Task<HttpTransport::Answer> send(QString method, QString bucket, QString key, QMap<QString, QString> query,
                                            QByteArray body, std::optional<QString> contentType,
                                            qint64 maxBody = -1, bool skipOverCap = false) const;

    // One level of ListObjectsV2 (delimiter "/"), one page. Any status but 200 throws errorText.
    QCoro::Task<Listing> list(QString bucket, QString prefix, qint64 maxKeys) const;

    // "S3 answered <status>: " + the first non-empty Message element (entities decoded), else
    // the first 300 characters of the body.
    static QString errorText(int status, const QByteArray& body);
    static QString invalidEndpointText(const QString& name);
    static QString missingKeysText(const QString& name);

    static QString canonicalKeyPath(const QString& key);

private:
    QString m_secretKey;
    Options m_options;
};

// The texts between every "<name>" and the next "</name>", in order, undecoded.
QStringList xmlElementTexts(const QString& name, const QString& text);

} // namespace tmk
