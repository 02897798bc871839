#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

// One typed field value of a zone record.
struct ZoneValue {
    enum class Type { String, Int64, Date, Bytes, Asset };
    Type type = Type::String;
    QString text;
    qint64 integer = 0;
    QDateTime date;   // milliseconds kept
    QByteArray bytes; // Bytes and Asset

    static ZoneValue string(QString value) { return {Type::String, std::move(value), 0, {}, {}}; }
    static ZoneValue int64(qint64 value) { return {Type::Int64, {}, value, {}, {}}; }
    static ZoneValue dateTime(QDateTime value) { return {Type::Date, {}, 0, std::move(value), {}}; }
    static ZoneValue data(QByteArray value) { return {Type::Bytes, {}, 0, {}, std::move(value)}; }
    static ZoneValue asset(QByteArray value) { return {Type::Asset, {}, 0, {}, std::move(value)}; }

    bool operator==(const ZoneValue&) const = default;
};

// A record of the zone: its type, its name (unique in the zone whatever the type) and fields.
struct ZoneRecord {
    QString type;
    QString name;
    QMap<QString, ZoneValue> fields;

    // Each is none when the field is missing or of another type.
    std::optional<QString> text(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QByteArray> bytes(const QString& key) const;
    std::optional<QByteArray> asset(const QString& key) const;
    void set(const QString& key, ZoneValue value) { fields.insert(key, std::move(value)); }

    bool operator==(const ZoneRecord&) const = default;
};

struct ZoneError {
    enum class Code { NotAuthenticated, TokenExpired, ZoneNotFound, Other };
    Code code = Code::Other;
    QString message; // the sentence a person reads

    bool operator==(const ZoneError&) const = default;
};

// One modified record as read: the record, or why it could not be read.
struct ZoneModification {
    QString name;
    Result<ZoneRecord, ZoneError> record;
};

struct ZoneChanges {
    QList<ZoneModification> modified;
    QStringList deleted;
    QByteArray token;
    bool moreComing = false;
};

// The private record zone shared with the companion app and the user's other computers. Every
// call is awaited on the main thread; the work happens elsewhere.
class RecordZone : public QObject {
    Q_OBJECT
public:
    enum class Account { Available, NotAvailable };

    using QObject::QObject;
    ~RecordZone() override = default;

    virtual QCoro::Task<Result<Account, ZoneError>> accountStatus() = 0;
    // Makes the zone when it is missing; saving it again changes nothing.
    virtual QCoro::Task<Result<void, ZoneError>> saveZone() = 0;
    // Changes since the token (none: everything), at most a batch; moreComing says ask again.
    virtual QCoro::Task<Result<ZoneChanges, ZoneError>> fetchChanges(std::optional<QByteArray> token) = 0;
    // Saves replace whole records; deleting a missing record is no error. Every record is tried;
    // the first error fails the call.
    virtual QCoro::Task<Result<void, ZoneError>> modify(QList<ZoneRecord> save, QStringList remove) = 0;

Q_SIGNALS:
    // Someone else changed the zone; a hint only, as some changes arrive unannounced.
    void changed();
};

} // namespace tmk
