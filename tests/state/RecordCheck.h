#pragma once

// Shared by the record tests of this folder: one table of stored JSON -> decoded record or
// failure -> written JSON, with the fresh id and the time of decoding checked apart.

#include "platform/Json.h"
#include "platform/JsonTape.h"
#include "state/RecordReader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#ifndef TMK_QSTRING_PRINTTO
#define TMK_QSTRING_PRINTTO
// Readable failures: gtest finds this next to QString.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
#endif

namespace tmk::test {

inline QString show(const QJsonValue& value)
{
    return QString::fromUtf8(json::writeCompact(value).value_or("<unwritable>"));
}

inline QJsonObject object(const char* text)
{
    auto parsed = json::parseObject(QByteArray(text));
    EXPECT_TRUE(parsed.ok()) << "bad JSON in the test itself: " << text;
    return parsed.valueOr(QJsonObject());
}

struct DecodeCase {
    const char* label;
    const char* stored;  // a record as it stands in the state file
    const char* written; // nullptr: the record must fail; else the keys written unlike `base`
                         // (a null value: the key must not be written at all)
};

// Keys whose value is new on every decoding when the stored record lacks them.
struct FreshKeys {
    QStringList ids;   // a new random UUID, upper case
    QStringList dates; // the time of decoding
    QStringList hourLater; // an hour after the time of decoding
};

inline bool absentOrNull(const QJsonObject& object, const QString& key)
{
    return !object.contains(key) || object.value(key).isNull();
}

// The written record without the keys decoding filled in afresh.
template <typename Record>
QJsonObject writtenWithoutFresh(const Record& record, const QJsonObject& stored, const FreshKeys& fresh)
{
    QJsonObject written = record.toJson();
    for (const QStringList* keys : {&fresh.ids, &fresh.dates, &fresh.hourLater})
        for (const QString& key : *keys)
            if (absentOrNull(stored, key))
                written.remove(key);
    return written;
}

// Where the quick reader takes the stored text, it must decode it as Qt's reader does: the same
// record, or the same failure with the same words.
template <typename Record>
void checkQuickReaderAgrees(const char* stored, const Result<Record>& decoded, const FreshKeys& fresh)
{
    if constexpr (requires(const RecordSource& s) { Record::fromSource(s); }) {
        const QByteArray text(stored);
        const auto tape = json::Tape::read(text);
        if (!tape)
            return;
        const auto quick = Record::fromSource(RecordSource(*tape, json::Tape::root));
        ASSERT_EQ(quick.ok(), decoded.ok()) << "the quick reader disagrees on " << stored;
        if (!decoded.ok()) {
            EXPECT_EQ(quick.error().message, decoded.error().message);
            return;
        }
        const QJsonObject storedObject = json::parse(text).valueOr(QJsonValue()).toObject();
        EXPECT_EQ(show(writtenWithoutFresh(quick.value(), storedObject, fresh)),
                  show(writtenWithoutFresh(decoded.value(), storedObject, fresh)));
    }
}

template <typename Record>
void checkDecodeTable(const std::vector<DecodeCase>& cases, const char* base, const FreshKeys& fresh)
{
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto stored = json::parse(QByteArray(c.stored));
        ASSERT_TRUE(stored.ok()) << "bad JSON in the test itself: " << c.stored;
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const auto decoded = Record::fromJsonValue(stored.value());
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        checkQuickReaderAgrees<Record>(c.stored, decoded, fresh);
        if (!c.written) {
            EXPECT_FALSE(decoded.ok()) << "decoded although it must fail: " << c.stored;
            if (!decoded.ok()) {
                EXPECT_FALSE(decoded.error().message.isEmpty());
            }
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();

        QJsonObject expected = object(base);
        const QJsonObject patch = object(c.written);
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            if (it.value().isNull())
                expected.remove(it.key());
            else
                expected.insert(it.key(), it.value());
        }
        QJsonObject written = decoded->toJson();
        const QJsonObject storedObject = stored->toObject();
        for (const QString& key : fresh.ids) {
            if (!absentOrNull(storedObject, key))
                continue;
            const QString text = written.value(key).toString();
            EXPECT_TRUE(json::parseUuid(text).has_value()) << key.toStdString();
            EXPECT_EQ(text, text.toUpper()) << key.toStdString();
            written.remove(key);
        }
        for (const QString& key : fresh.dates) {
            if (!absentOrNull(storedObject, key))
                continue;
            const auto when = json::parseDate(written.value(key).toString());
            ASSERT_TRUE(when.has_value()) << key.toStdString();
            EXPECT_GE(*when, before) << key.toStdString();
            EXPECT_LE(*when, after) << key.toStdString();
            written.remove(key);
        }
        for (const QString& key : fresh.hourLater) {
            if (!absentOrNull(storedObject, key))
                continue;
            const auto when = json::parseDate(written.value(key).toString());
            ASSERT_TRUE(when.has_value()) << key.toStdString();
            EXPECT_GE(*when, before.addSecs(3600)) << key.toStdString();
            EXPECT_LE(*when, after.addSecs(3600)) << key.toStdString();
            written.remove(key);
        }
        EXPECT_EQ(show(written), show(expected));

        // What was written reads back as the same record.
        const auto again = Record::fromJson(decoded->toJson());
        ASSERT_TRUE(again.ok()) << again.error().message.toStdString();
        EXPECT_EQ(show(again->toJson()), show(decoded->toJson()));
    }
}

} // namespace tmk::test
