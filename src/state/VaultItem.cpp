/*
 * Reads and writes vault records as JSON. Both public JSON readers wrap their input in a
 * RecordSource and end in fromSource, so the same defaults and checks hold for each.
 */
#include "state/VaultItem.h"

#include "platform/Json.h"
#include "state/RecordReader.h"

namespace tmk {

// Built from the id alone, so renaming an item does not change where its secret is looked up.
QString VaultItem::secretAccount() const
{
    return QStringLiteral("vault.%1.secret").arg(json::uuidText(id));
}

QJsonObject VaultItem::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("username"), username},
        {QStringLiteral("publicKey"), publicKey},
        {QStringLiteral("purpose"), purpose},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("updatedAt"), json::formatDate(updatedAt)},
        {QStringLiteral("deleted"), deleted},
    };
}

Result<VaultItem> VaultItem::fromJson(const QJsonObject& object)
{
    return fromSource(RecordSource(object));
}

Result<VaultItem> VaultItem::fromSource(const RecordSource& source)
{
    if (!source.isObject())
        return fail(QStringLiteral("The vault item could not be read: it is not an object."));
    // Copied from a blank one: the default constructor draws a random id and reads the clock,
    // which cost more than the rest of the read; only a record without them gets fresh ones.
    static const VaultItem blank;
    // The shared blank carries one fixed id and time, so both must be replaced below when the
    // record gives none; otherwise records without an id would all get the same one.
    VaultItem item = blank;
    RecordReader r(source, QStringLiteral("vault item"));
    if (!r.uuid("id", item.id))
        item.id = QUuid::createUuid();
    r.text("name", item.name);
    r.word("kind", item.kind, vaultKindFromRawValue);
    r.text("username", item.username);
    r.text("publicKey", item.publicKey);
    r.text("purpose", item.purpose);
    r.text("notes", item.notes);
    if (!r.date("updatedAt", item.updatedAt))
        item.updatedAt = QDateTime::currentDateTimeUtc();
    r.boolean("deleted", item.deleted);
    return r.finish(std::move(item));
}

Result<VaultItem> VaultItem::fromJsonValue(const QJsonValue& value)
{
    return fromSource(RecordSource(value));
}

// Mixes the same nine fields that the defaulted operator== compares, so equal items hash alike; a
// field left out of equality must stay out of here.
size_t qHash(const VaultItem& i, size_t seed)
{
    return qHashMulti(seed, i.id, i.name, i.kind, i.username, i.publicKey, i.purpose, i.notes, i.updatedAt,
                      i.deleted);
}

} // namespace tmk
