/*
 * Keeps secrets in the desktop keyring, with libsecret's blocking calls. Each operation opens the
 * service, describes the wanted items in an attribute table and turns a GLib error into a failed
 * result. Two items can exist for one account, one per `synchronizable` value: storing writes the
 * new one before clearing the other, lookup takes the most recently modified readable one, and
 * removal matches on the account alone to reach both. No state is kept between calls except the
 * schema, which is built once.
 */
#include "platform/LibsecretBackend.h"

#include <QLoggingCategory>

#include <libsecret/secret.h>

#include <cstring>
#include <memory>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcSecret, "tmk.keychain")

const SecretSchema* schema()
{
    static const SecretSchema made = [] {
        SecretSchema s;
        // Zeroing leaves the name of the attribute after the last one null, which is how libsecret
        // finds the end of the list.
        std::memset(&s, 0, sizeof s);
        s.name = LibsecretBackend::schemaName;
        // Without flags the schema's name takes part in matching too, so items that other programs
        // store under an `account` attribute are not found or cleared.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "account";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "synchronizable";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_BOOLEAN;
        return s;
    }();
    return &made;
}

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct HashFree {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ObjectFree {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using Attributes = std::unique_ptr<GHashTable, HashFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectFree>;

QString errorText(const GError* error, const char* what)
{
    // Covers a call that failed without setting an error. Both values go into one `arg` call
    // below, so a "%1" inside the service's message stays as it is.
    const QString detail = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("no reply");
    return QStringLiteral("The keyring could not %1: %2").arg(QLatin1String(what), detail);
}

// Leaves `synchronizable` out, so a search or clear with this table matches both variants of an
// account's item.
Attributes attributesFor(const QByteArray& account)
{
    // The table frees its keys and values with `g_free`, so whatever is inserted must be a
    // `g_strdup` copy, literals included.
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.constData()));
    return Attributes(table);
}

// Narrows the match to one variant. Attribute values are strings here, and "true" and "false" are
// libsecret's own spelling of Booleans.
Attributes attributesFor(const QByteArray& account, bool synchronizable)
{
    Attributes table = attributesFor(account);
    g_hash_table_insert(table.get(), g_strdup("synchronizable"), g_strdup(synchronizable ? "true" : "false"));
    return table;
}

// A fresh proxy per call, so a restarted service is found again. GLib's shared session
// connection must never end the process when the bus goes away.
Result<ServicePtr> openService(SecretServiceFlags flags)
{
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (!bus) {
        ErrorPtr error(raw);
        return fail(errorText(error.get(), "be reached"));
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, flags, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service)
        return fail(errorText(error.get(), "be reached"));
    return ServicePtr(service);
}

} // namespace

SecretLookup LibsecretBackend::lookup(const QString& account)
{
    // The session is what secrets are transferred through, so reading and storing ask for it while
    // `remove` does not.
    auto service = openService(SECRET_SERVICE_OPEN_SESSION);
    if (!service)
        return SecretLookup::failed(service.error().message);
    const QByteArray name = account.toUtf8();
    Attributes attributes = attributesFor(name);
    GError* raw = nullptr;
    // All matching items, locked ones too: a locked item that stays locked is an error, never an
    // absence.
    GList* items = secret_service_search_sync(service->get(), schema(), attributes.get(),
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &raw);
    ErrorPtr error(raw);
    if (error)
        return SecretLookup::failed(errorText(error.get(), "search"));

    SecretLookup result = SecretLookup::absent();
    guint64 newest = 0;
    bool locked = false;
    for (GList* it = items; it; it = it->next) {
        auto* item = static_cast<SecretItem*>(it->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        const guint64 modified = secret_item_get_modified(item);
        // The newest item wins, whatever the order of the list: with times 200 and then 100, the
        // second is skipped because 100 < 200; with 100 and then 200, the second replaces the
        // first. On equal times the later one in the list is taken.
        if (result.isFound() && modified < newest)
            continue;
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copies the bytes before the value is released below. The explicit length keeps zero
        // bytes inside a secret.
        result = SecretLookup::found(QByteArray(bytes, qsizetype(length)));
        newest = modified;
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    // A readable item is returned even when another one stayed locked; the lock counts as a
    // failure only when nothing could be read.
    if (locked && !result.isFound())
        return SecretLookup::failed(QStringLiteral("The keyring is locked."));
    return result;
}

Result<void> LibsecretBackend::store(const QString& account, const QByteArray& data, bool synchronizable)
{
    auto service = openService(SECRET_SERVICE_OPEN_SESSION);
    if (!service)
        return service.error();
    const QByteArray name = account.toUtf8();
    const QByteArray label = QStringLiteral("Tandemark: %1").arg(account).toUtf8();
    Attributes attributes = attributesFor(name, synchronizable);
    SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    GError* raw = nullptr;
    // The service replaces the item whose attributes are exactly these, in place.
    const gboolean stored = secret_service_store_sync(service->get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.constData(), value, nullptr, &raw);
    // Released before the result is looked at, so the failure path does not leak it.
    secret_value_unref(value);
    ErrorPtr error(raw);
    if (!stored || error)
        return fail(errorText(error.get(), "store the item"));

    // Only now that the new item is kept may the one with the other synchronizable value go.
    Attributes other = attributesFor(name, !synchronizable);
    // `raw` is still null here, since an error from storing has already returned, and GLib
    // requires that of an error pointer it is given.
    secret_service_clear_sync(service->get(), schema(), other.get(), nullptr, &raw);
    ErrorPtr clearError(raw);
    // Only logged: the new secret is already kept, and `lookup` prefers the newer item should both
    // remain.
    if (clearError)
        qCWarning(lcSecret).noquote() << "Could not remove the older item of" << account << ":" << clearError->message;
    return {};
}

Result<void> LibsecretBackend::remove(const QString& account)
{
    auto service = openService(SECRET_SERVICE_NONE);
    if (!service)
        return service.error();
    const QByteArray name = account.toUtf8();
    Attributes attributes = attributesFor(name);
    GError* raw = nullptr;
    secret_service_clear_sync(service->get(), schema(), attributes.get(), nullptr, &raw);
    ErrorPtr error(raw);
    // The returned flag is ignored because it is also false when nothing matched; removing an
    // account that has no item therefore succeeds.
    if (error)
        return fail(errorText(error.get(), "remove the item"));
    return {};
}

} // namespace tmk
