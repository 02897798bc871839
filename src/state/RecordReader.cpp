/*
 * Pulls typed fields out of one JSON object, held either as a parsed tape or as a QJsonObject; the
 * two branches of a method have to agree. A missing or null key leaves the caller's variable
 * alone, so defaults set beforehand survive. The first bad value stores a message and clears m_ok,
 * which stops the text, number and list reads that follow from writing. A caller can thus read its
 * fields in a row and test for failure once at the end.
 */
#include "state/RecordReader.h"

#include "platform/Json.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace tmk {

bool RecordSource::has(const char* key) const
{
    if (m_tape) {
        // member() is asked only of an object; anything else takes the same -1 as a missing key,
        // and the type is looked up only for a real position.
        const qsizetype v = m_isObject ? m_tape->member(m_value, QLatin1StringView(key)) : -1;
        return v >= 0 && m_tape->type(v) != json::Tape::Type::Null;
    }
    const QJsonValue v = m_object.value(QLatin1StringView(key));
    return !v.isUndefined() && !v.isNull();
}

RecordReader::RecordReader(const RecordSource& source, QString recordName)
    : m_source(source), m_record(std::move(recordName))
{
}

qsizetype RecordReader::tapeFind(const char* key) const
{
    // Folds three cases into -1: the source is no object, the key is missing, or its value is
    // null. Callers then need a single test for "keep the default".
    const qsizetype v = m_source.m_isObject ? m_tape->member(m_source.m_value, QLatin1StringView(key)) : -1;
    return v >= 0 && m_tape->type(v) != json::Tape::Type::Null ? v : -1;
}

std::optional<QJsonValue> RecordReader::value(const char* key) const
{
    // Does not look at m_ok, so callers that go on to write must test it themselves.
    if (m_tape) {
        const qsizetype v = tapeFind(key);
        if (v < 0)
            return std::nullopt;
        return m_tape->toValue(v);
    }
    const auto it = find(key);
    if (it == m_object.constEnd())
        return std::nullopt;
    return std::optional<QJsonValue>(it.value());
}

// Returns 0 for an absent or null key, -1 for a value that is not an array, and 1 for an array,
// even an empty one or one where the callback stopped early by returning false. It records no
// failure, so a caller that minds the -1 has to call fail().
int RecordReader::elements(const char* key, const std::function<bool(const RecordSource&)>& each) const
{
    if (m_tape) {
        const qsizetype v = tapeFind(key);
        if (v < 0)
            return 0;
        if (m_tape->type(v) != json::Tape::Type::Array)
            return -1;
        for (qsizetype i = 0, e = m_tape->first(v); i < m_tape->size(v); ++i, e = m_tape->next(e))
            if (!each(RecordSource(*m_tape, e)))
                break;
        return 1;
    }
    const auto it = find(key);
    if (it == m_object.constEnd())
        return 0;
    if (!it->isArray())
        return -1;
    for (const QJsonValue& element : it->toArray())
        if (!each(RecordSource(element)))
            break;
    return 1;
}

QJsonObject::const_iterator RecordReader::find(const char* key) const
{
    // The member is read in place: building a QJsonValue for every key cost more than the search.
    const auto it = m_object.constFind(QLatin1StringView(key));
    if (it == m_object.constEnd())
        return it;
    const QJsonValue::Type type = it->type();
    // A stored null is reported as the end iterator, which lets callers treat it as absent with
    // the one comparison they already make.
    if (type == QJsonValue::Null || type == QJsonValue::Undefined)
        return m_object.constEnd();
    return it;
}

void RecordReader::fail(const char* key, const char* problem)
{
    // The first problem is the one reported; later ones must not replace its message.
    if (!m_ok)
        return;
    m_ok = false;
    m_message = QStringLiteral("The %1 could not be read: \"%2\" %3.")
                    .arg(m_record, QLatin1StringView(key), QLatin1StringView(problem));
}

void RecordReader::fail(const char* key, const Failure& nested)
{
    if (!m_ok)
        return;
    m_ok = false;
    // The three-argument arg() replaces all markers in one pass, so a "%1" inside the nested
    // message stays as it is.
    m_message = QStringLiteral("The %1 could not be read (in \"%2\"): %3")
                    .arg(m_record, QLatin1StringView(key), nested.message);
}

std::optional<qint64> RecordReader::wholeNumber(const QJsonValue& value)
{
    // Below 2^53 a stored integer and an integral double are the same number, so the costly
    // integer check is needed only beyond it.
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound is strict because 2^53 + 1 rounds to 2^53 as a double: 9007199254740993 has to
        // fall through to the exact integer read below. NaN and fractions such as 1.5 fail the
        // first comparison.
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
            return static_cast<qint64>(d);
    }
    if (json::isInteger(value))
        return value.toInteger();
    if (!value.isDouble())
        return std::nullopt;
    // Whole numbers written with a fraction or exponent ("1.0", "1e2") read as that number.
    const double d = value.toDouble();
    constexpr double limit = 9007199254740992.0; // 2^53: beyond it a double is no exact integer
    // Here 2^53 itself is still accepted. The range test comes before the cast, since casting a
    // double too large for qint64 is undefined behaviour.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > limit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

void RecordReader::text(const char* key, QString& out)
{
    if (!m_ok)
        return;
    if (m_tape) {
        const qsizetype v = tapeFind(key);
        if (v < 0)
            return;
        if (m_tape->type(v) != json::Tape::Type::String)
            return fail(key, "is not text");
        out = m_tape->string(v);
        return;
    }
    const auto it = find(key);
    if (it == m_object.constEnd())
        return;
    if (!it->isString())
        return fail(key, "is not text");
    out = it->toString();
}

void RecordReader::boolean(const char* key, bool& out)
{
    if (!m_ok)
        return;
    if (m_tape) {
        const qsizetype v = tapeFind(key);
        if (v < 0)
            return;
        const json::Tape::Type type = m_tape->type(v);
        // The tape has separate types for true and false, so the type is already the value.
        // Numbers and text such as 1 or "true" are refused.
        if (type != json::Tape::Type::True && type != json::Tape::Type::False)
            return fail(key, "is not true or false");
        out = type == json::Tape::Type::True;
        return;
    }
    const auto it = find(key);
    if (it == m_object.constEnd())
        return;
    if (!it->isBool())
        return fail(key, "is not true or false");
    out = it->toBool();
}

void RecordReader::integer(const char* key, qint64& out)
{
    const auto v = value(key);
    // A value found after an earlier failure is ignored, so out keeps what it had.
    if (!v || !m_ok)
        return;
    const auto n = wholeNumber(*v);
    if (!n)
        return fail(key, "is not a whole number");
    out = *n;
}

void RecordReader::integer(const char* key, int& out)
{
    // Goes through the optional form to share its range check; n stays empty when the key is
    // absent or refused, and the caller's default survives.
    std::optional<int> n;
    optionalInteger(key, n);
    if (n)
        out = *n;
}

void RecordReader::optionalInteger(const char* key, std::optional<int>& out)
{
    const auto v = value(key);
    if (!v || !m_ok)
        return;
    const auto n = wholeNumber(*v);
    if (!n)
        return fail(key, "is not a whole number");
    // Compared as 64-bit before narrowing: 3000000000 is a whole number but would not fit an int,
    // so it fails instead of wrapping.
    if (*n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return fail(key, "is out of range");
    out = static_cast<int>(*n);
}

void RecordReader::textList(const char* key, QStringList& out)
{
    if (!m_ok)
        return;
    if (m_tape) {
        const qsizetype v = tapeFind(key);
        if (v < 0)
            return;
        if (m_tape->type(v) != json::Tape::Type::Array)
            return fail(key, "is not a list");
        // Collected in a local list and moved out only after the last entry passes, so ["a", 1]
        // fails without leaving "a" behind in out.
        QStringList list;
        list.reserve(m_tape->size(v));
        // The index counts the entries while e steps through their tape positions; both must
        // advance together, as an entry's position can't be worked out from its index.
        for (qsizetype i = 0, e = m_tape->first(v); i < m_tape->size(v); ++i, e = m_tape->next(e)) {
            if (m_tape->type(e) != json::Tape::Type::String)
                return fail(key, "holds an entry that is not text");
            list.append(m_tape->string(e));
        }
        out = std::move(list);
        return;
    }
    const auto it = find(key);
    if (it == m_object.constEnd())
        return;
    if (!it->isArray())
        return fail(key, "is not a list");
    QStringList list;
    const QJsonArray array = it->toArray();
    list.reserve(array.size());
    // Each entry read in place, as the members are.
    for (auto entry = array.constBegin(); entry != array.constEnd(); ++entry) {
        if (!entry->isString())
            return fail(key, "holds an entry that is not text");
        list.append(entry->toString());
    }
    out = std::move(list);
}

bool RecordReader::date(const char* key, QDateTime& out)
{
    // Starts empty, so a value afterwards means this call read one. The false result doesn't say
    // whether the key was absent or refused; m_ok tells them apart.
    std::optional<QDateTime> d;
    optionalDate(key, d);
    if (!d)
        return false;
    out = *d;
    return true;
}

void RecordReader::optionalDate(const char* key, std::optional<QDateTime>& out)
{
    // The lambda is generic so that it takes whichever string type parsedString hands over.
    parsedString(key, "is not a date", "is not a date in the form 2025-01-02T03:04:05Z", out,
                 [](const auto& text) { return json::parseDate(text); });
}

bool RecordReader::uuid(const char* key, QUuid& out)
{
    std::optional<QUuid> id;
    optionalUuid(key, id);
    if (!id)
        return false;
    out = *id;
    return true;
}

void RecordReader::optionalUuid(const char* key, std::optional<QUuid>& out)
{
    parsedString(key, "is not an id", "is not an id", out, [](const auto& text) { return json::parseUuid(text); });
}

std::optional<QString> RecordReader::wordText(const char* key)
{
    // None means an earlier failure, an absent key or a value that is not text. Only the last
    // records a new failure here, so callers must check m_ok before they treat none as absent.
    if (!m_ok)
        return std::nullopt;
    if (m_tape) {
        const qsizetype v = tapeFind(key);
        if (v < 0)
            return std::nullopt;
        if (m_tape->type(v) != json::Tape::Type::String) {
            fail(key, "is not text");
            return std::nullopt;
        }
        return m_tape->string(v);
    }
    const auto it = find(key);
    if (it == m_object.constEnd())
        return std::nullopt;
    if (!it->isString()) {
        fail(key, "is not text");
        return std::nullopt;
    }
    return it->toString();
}

void RecordReader::risk(const char* key, Risk& out)
{
    const auto v = value(key);
    if (!v || !m_ok)
        return;
    // Risks are stored as numbers, and one written as 1.0 reads like 1. A fraction or text fails
    // here, while a whole number that matches no risk gets its own message below.
    const auto n = wholeNumber(*v);
    if (!n)
        return fail(key, "is not a risk number");
    const auto parsed = riskFromRawValue(*n);
    if (!parsed)
        return fail(key, "holds an unknown risk");
    out = *parsed;
}

} // namespace tmk
