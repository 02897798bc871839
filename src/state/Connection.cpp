/*
 * Builds, describes, stores and hashes saved connections. Decoding goes from either JSON form
 * through a RecordSource into fromSource, while encoding has two routes, toJson for an object and
 * writeJson for bytes. The two must stay in step: a field added to one belongs in the other, and
 * in fromSource and qHash too. displayAddress, searchTerms and aiDescription are one-way views
 * that are not read back here.
 */
#include "state/Connection.h"

#include "platform/DisplayText.h"
#include "platform/Json.h"
#include "state/RecordReader.h"

#include <QDir>
#include <QJsonArray>

namespace tmk {

// Only port and auth depend on the kind; the rest keeps the struct's defaults. A Postgres
// connection gets port 5432 and password auth, an SSH one port 22 and SshConfig.
Connection Connection::make(const QString& name, ConnectionKind kind)
{
    Connection connection;
    connection.name = name;
    connection.kind = kind;
    connection.port = defaultPort(kind);
    connection.auth = defaultAuth(kind);
    return connection;
}

QString Connection::displayAddress() const
{
    switch (kind) {
    case ConnectionKind::S3: {
        QString text = host;
        text.remove(QStringLiteral("https://"));
        if (!database.isEmpty())
            text += QStringLiteral(" / ") + database;
        return text;
    }
    case ConnectionKind::Sqlite:
        return abbreviateHome(database);
    case ConnectionKind::Ssh:
        // The config alias stands in only when no host is typed; with a host, the common host and
        // port form below is used.
        if (auth == AuthMethod::SshConfig && !sshConfigHost.isEmpty() && host.isEmpty())
            return sshConfigHost;
        break;
    default:
        break;
    }
    QString text = host.isEmpty() ? QStringLiteral("localhost") : host;
    // Port 0 and the kind's own port stay hidden: Postgres on host "db" shows "db" for 0 or 5432,
    // but "db:5433" for 5433.
    if (port > 0 && port != defaultPort(kind))
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

QStringList Connection::searchTerms() const
{
    QStringList terms;
    // Every term passes through here, so a caller has to lower-case its query as well before
    // comparing.
    const auto add = [&terms](const QString& term) {
        if (!term.isEmpty())
            terms.append(term.toLower());
    };
    add(name);
    add(region);
    add(rawValue(kind));
    add(shortName(kind));
    add(rawValue(tier));
    add(host);
    add(sshConfigHost);
    add(database);
    for (const QString& alias : aliases)
        add(alias);
    for (const QString& tag : tags)
        add(tag);
    return terms;
}

QJsonObject Connection::aiDescription() const
{
    // These four keys are present even when name is empty. The tier goes out under the key
    // "environment", unlike in toJson, where it is "tier".
    QJsonObject description{
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("environment"), rawValue(tier)},
        {QStringLiteral("readOnly"), readOnly},
    };
    if (!region.isEmpty())
        description.insert(QStringLiteral("region"), region);
    if (!aliases.isEmpty())
        description.insert(QStringLiteral("aliases"), QJsonArray::fromStringList(aliases));
    if (!tags.isEmpty())
        description.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    if (!database.isEmpty())
        description.insert(QStringLiteral("database"), database);
    if (!notes.isEmpty())
        description.insert(QStringLiteral("notes"), notes);
    return description;
}

QJsonObject Connection::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("tier"), rawValue(tier)},
        {QStringLiteral("region"), region},
        {QStringLiteral("aliases"), QJsonArray::fromStringList(aliases)},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("username"), username},
        {QStringLiteral("database"), database},
        {QStringLiteral("auth"), rawValue(auth)},
        {QStringLiteral("sshConfigHost"), sshConfigHost},
        {QStringLiteral("username2"), username2},
        {QStringLiteral("readOnly"), readOnly},
        {QStringLiteral("useTLS"), useTLS},
        {QStringLiteral("favorite"), favorite},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("updatedAt"), json::formatDate(updatedAt)},
        {QStringLiteral("deleted"), deleted},
    };
    // An absent reference is left out rather than written as null or empty text, so reading the
    // record back leaves the optional unset.
    if (keyID)
        object.insert(QStringLiteral("keyID"), json::uuidText(*keyID));
    if (passwordItemID)
        object.insert(QStringLiteral("passwordItemID"), json::uuidText(*passwordItemID));
    if (viaSSH)
        object.insert(QStringLiteral("viaSSH"), json::uuidText(*viaSSH));
    return object;
}

void Connection::writeJson(QByteArray& out) const
{
    // The keys in byte order, as the shared encoder sorts them.
    json::ObjectWriter w(out, json::Slash::Escaped);
    // A new key has to go in at its sorted place, where capitals come before small letters:
    // "useTLS" precedes "username" because T sorts before r, and "keyID" precedes "kind" because e
    // sorts before i.
    w.textList("aliases", aliases);
    w.text("auth", rawValue(auth));
    w.text("database", database);
    w.boolean("deleted", deleted);
    w.boolean("favorite", favorite);
    w.text("host", host);
    w.text("id", json::uuidText(id));
    if (keyID)
        w.text("keyID", json::uuidText(*keyID));
    w.text("kind", rawValue(kind));
    w.text("name", name);
    w.text("notes", notes);
    if (passwordItemID)
        w.text("passwordItemID", json::uuidText(*passwordItemID));
    w.integer("port", port);
    w.boolean("readOnly", readOnly);
    w.text("region", region);
    w.text("sshConfigHost", sshConfigHost);
    w.textList("tags", tags);
    w.text("tier", rawValue(tier));
    w.text("updatedAt", json::formatDate(updatedAt));
    w.boolean("useTLS", useTLS);
    w.text("username", username);
    w.text("username2", username2);
    if (viaSSH)
        w.text("viaSSH", json::uuidText(*viaSSH));
    w.finish();
}

Result<Connection> Connection::fromJson(const QJsonObject& object)
{
    return fromSource(RecordSource(object));
}

Result<Connection> Connection::fromSource(const RecordSource& source)
{
    if (!source.isObject())
        return fail(QStringLiteral("The connection could not be read: it is not an object."));
    // Copied from a blank one: the default constructor draws a random id and reads the clock,
    // which cost more than the rest of the read; only a record without them gets fresh ones.
    static const Connection blank;
    // The copy carries the blank's id and its time, both fixed when this function first got this
    // far, so the two fallbacks below must replace them when the record has none.
    Connection c = blank;
    RecordReader r(source, QStringLiteral("connection"));
    // Without a fresh id here, all records lacking one would share the blank's id and could not be
    // told apart.
    if (!r.uuid("id", c.id))
        c.id = QUuid::createUuid();
    r.text("name", c.name);
    r.word("kind", c.kind, connectionKindFromRawValue);
    r.word("tier", c.tier, tierFromRawValue);
    r.text("region", c.region);
    r.textList("aliases", c.aliases);
    r.textList("tags", c.tags);
    r.text("host", c.host);
    r.integer("port", c.port);
    r.text("username", c.username);
    r.text("database", c.database);
    r.word("auth", c.auth, authMethodFromRawValue);
    r.optionalUuid("keyID", c.keyID);
    r.optionalUuid("passwordItemID", c.passwordItemID);
    r.optionalUuid("viaSSH", c.viaSSH);
    r.text("sshConfigHost", c.sshConfigHost);
    r.text("username2", c.username2);
    r.boolean("readOnly", c.readOnly);
    r.boolean("useTLS", c.useTLS);
    r.boolean("favorite", c.favorite);
    r.text("notes", c.notes);
    // Otherwise a record without a date would carry the moment the blank was built, which may be
    // long past in a running app.
    if (!r.date("updatedAt", c.updatedAt))
        c.updatedAt = QDateTime::currentDateTimeUtc();
    r.boolean("deleted", c.deleted);
    return r.finish(std::move(c));
}

Result<Connection> Connection::fromJsonValue(const QJsonValue& value)
{
    return fromSource(RecordSource(value));
}

size_t qHash(const Connection& c, size_t seed)
{
    // An absent reference hashes apart from a present null UUID.
    const auto ref = [](const std::optional<QUuid>& id) { return id ? ::qHash(*id) + 1 : 0; };
    // The result of each call seeds the next, so all 23 fields count. Equality compares the same
    // fields, which keeps equal connections on equal hashes.
    seed = qHashMulti(seed, c.id, c.name, c.kind, c.tier, c.region, c.aliases, c.tags, c.host, c.port);
    seed = qHashMulti(seed, c.username, c.database, c.auth, ref(c.keyID), ref(c.passwordItemID), ref(c.viaSSH));
    return qHashMulti(seed, c.sshConfigHost, c.username2, c.readOnly, c.useTLS, c.favorite, c.notes, c.updatedAt,
                      c.deleted);
}

} // namespace tmk
