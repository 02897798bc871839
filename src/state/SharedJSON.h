#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>

#include <optional>

// The one encoder and decoder of the application's own saved files (the state file, synced data,
// activity day files, undo records, backups): compact, keys sorted at every depth, "/" escaped.
// Records put dates through json::formatDate and UUIDs through json::uuidText in their toJson,
// and read them back strictly in their fromJson.
namespace tmk::sharedJSON {

// None when the value cannot be written as JSON (NaN, infinity).
std::optional<QByteArray> encode(const QJsonValue& value);
Result<QJsonValue> decode(QByteArrayView bytes);
// The text at data() + 1 of a buffer from json::framedBuffer, read without another copy.
Result<QJsonValue> decodeFramed(QByteArray&& framed);

} // namespace tmk::sharedJSON
