#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <optional>

// The one JSON codec of the project. Parsing takes any JSON value (a bare scalar too) and keeps
// integers, doubles and Booleans apart; writing sorts keys at every depth and leaves "/" as it is
// unless asked to escape it. A value JSON cannot represent (NaN, infinity) makes writing fail.
namespace tmk::json {

enum class Style { Compact, Pretty };
enum class Slash { Plain, Escaped };

struct WriteOptions {
    Style style = Style::Compact;
    Slash slash = Slash::Plain;
};

Result<QJsonValue> parse(QByteArrayView text);
// For a caller that reads the text itself: a buffer with a spare byte before the text and one
// after it (the text goes at data() + 1), which parseFramed reads without copying the text again.
// The same results as parse.
QByteArray framedBuffer(qsizetype textSize);
Result<QJsonValue> parseFramed(QByteArray&& framed);
// Convenience for callers that need an object: anything else is an error.
Result<QJsonObject> parseObject(QByteArrayView text);

std::optional<QByteArray> write(const QJsonValue& value, WriteOptions options = {});
inline std::optional<QByteArray> writeCompact(const QJsonValue& value) { return write(value, {}); }
inline std::optional<QByteArray> writePretty(const QJsonValue& value) { return write(value, {Style::Pretty, Slash::Plain}); }

// Writes one compact object straight from a record's fields, without building a QJsonObject
// first, for records saved often. The caller gives the keys in the order write() sorts them
// (byte order), so the bytes equal write() of the same object.
class ObjectWriter {
public:
    ObjectWriter(QByteArray& out, Slash slash);
    void text(const char* key, const QString& value);
    void integer(const char* key, qint64 value);
    void boolean(const char* key, bool value);
    void textList(const char* key, const QStringList& values);
    // Closes the object; "{}" when no key was written.
    void finish();

private:
    void key(const char* name);
    QByteArray& m_out;
    Slash m_slash;
    bool m_first = true;
    const char* m_lastKey = nullptr;
};

// True when the value holds an integer (as parsed or built from qint64), not a double.
bool isInteger(const QJsonValue& value);

// Dates: ISO 8601 in UTC with whole seconds ("2025-01-02T03:04:05Z").
QString formatDate(const QDateTime& when);
// Strict: refuses fractions of a second, a date without a time, and a text without a zone.
std::optional<QDateTime> parseDate(const QString& text);
std::optional<QDateTime> parseDate(QLatin1StringView text);

// UUIDs as 36 upper-case characters; reading accepts either case and refuses braces.
QString uuidText(const QUuid& id);
std::optional<QUuid> parseUuid(const QString& text);
std::optional<QUuid> parseUuid(QLatin1StringView text);

} // namespace tmk::json
