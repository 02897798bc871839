/*
 * Turns an ApprovalPreview into JSON and back. toJson leaves out the optional keys that hold
 * nothing, and fromJson reads a missing key as nothing, so a preview survives the round trip.
 * fromJson stops at the first part of the wrong type and returns an error, not a half-filled
 * preview.
 */
#include "safety/ApprovalPreview.h"

#include "platform/Json.h"

#include <QJsonArray>

namespace tmk {

namespace {

// A list of texts, or nullopt when the value is no array or a single item is not text. An empty
// array gives an empty list, which callers must tell apart from nullopt.
std::optional<QStringList> texts(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out << item.toString();
    }
    return out;
}

// Absent is fine; present must be text.
bool optionalText(const QJsonObject& object, const char* key, std::optional<QString>& into)
{
    // Only a missing key is undefined; an explicit JSON null is a value of another type and fails
    // below.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

} // namespace

QJsonObject ApprovalPreview::toJson() const
{
    QJsonArray rowArray;
    for (const QStringList& row : rows)
        rowArray.append(QJsonArray::fromStringList(row));
    QJsonObject object{
        {QStringLiteral("summary"), summary},
        {QStringLiteral("columns"), QJsonArray::fromStringList(columns)},
        {QStringLiteral("rows"), rowArray},
    };
    if (affectedCount)
        object.insert(QStringLiteral("affectedCount"), *affectedCount);
    if (before)
        object.insert(QStringLiteral("before"), *before);
    if (after)
        object.insert(QStringLiteral("after"), *after);
    if (note)
        object.insert(QStringLiteral("note"), *note);
    return object;
}

Result<ApprovalPreview> ApprovalPreview::fromJson(const QJsonObject& object)
{
    ApprovalPreview preview;
    const QJsonValue summary = object.value(QStringLiteral("summary"));
    const auto columns = texts(object.value(QStringLiteral("columns")));
    const QJsonValue rows = object.value(QStringLiteral("rows"));
    // A missing key arrives here as undefined, so it fails the same test as a wrong type. Empty
    // columns or rows pass.
    if (!summary.isString() || !columns || !rows.isArray())
        return fail("The preview lacks its summary, columns or rows.");
    preview.summary = summary.toString();
    preview.columns = *columns;
    // The number of cells is not compared with the number of columns, so rows may be shorter or
    // longer.
    for (const QJsonValue& row : rows.toArray()) {
        auto cells = texts(row);
        if (!cells)
            return fail("A preview row is not a list of texts.");
        preview.rows.append(*cells);
    }
    const QJsonValue count = object.value(QStringLiteral("affectedCount"));
    if (!count.isUndefined()) {
        // A count such as 3.5 or "3" is an error, not rounded or converted.
        if (!json::isInteger(count))
            return fail("The preview's count is not an integer.");
        preview.affectedCount = count.toInteger();
    }
    if (!optionalText(object, "before", preview.before) || !optionalText(object, "after", preview.after)
        || !optionalText(object, "note", preview.note))
        return fail("A preview text has the wrong type.");
    return preview;
}

} // namespace tmk
