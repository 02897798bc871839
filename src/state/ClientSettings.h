#pragma once

#include "platform/Result.h"
#include "state/ClientMode.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tmk {

class RecordSource;

// What the user decided for one AI app, and when it was last seen. A default-constructed record
// has the decoding defaults: empty key and name, standard, both dates now.
struct ClientSettings {
    QString key;  // MCPClient::key(): identity, or the lower-cased name; also the id and merge key
    QString name; // display name, kept current by the Store
    bool blocked = false;
    ClientMode mode = ClientMode::Standard;
    QStringList disabledPlugs; // compared in order
    QDateTime lastSeen = QDateTime::currentDateTimeUtc();
    QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    bool deleted = false;

    const QString& id() const { return key; }

    // All eight keys, always.
    QJsonObject toJson() const;
    // Absent or null keys take the defaults; a wrong type or an unknown mode fails the record.
    static Result<ClientSettings> fromJson(const QJsonObject& object);
    static Result<ClientSettings> fromJsonValue(const QJsonValue& value);
    // The same from either JSON reader.
    static Result<ClientSettings> fromSource(const RecordSource& source);

    bool operator==(const ClientSettings&) const = default;
};

size_t qHash(const ClientSettings& settings, size_t seed = 0);

} // namespace tmk
