/*
 * Turns a proxied server record into JSON and back. Both JSON entry points wrap their input in a
 * RecordSource and end in fromSource, so the rules for defaults and errors live once. Reading
 * starts from a default record, overwrites the fields whose keys are present, and lets the reader
 * carry the first error to the end.
 */
#include "state/ProxyServer.h"

#include "platform/Json.h"
#include "state/RecordReader.h"

#include <QJsonArray>

namespace tmk {

QJsonObject ProxyServer::toJson() const
{
    QJsonObject envObject;
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        envObject.insert(it.key(), it.value());
    return QJsonObject{
        {QStringLiteral("id"), json::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("command"), command},
        {QStringLiteral("args"), QJsonArray::fromStringList(args)},
        {QStringLiteral("env"), envObject},
        {QStringLiteral("tier"), rawValue(tier)},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("trustReadOnlyHints"), trustReadOnlyHints},
    };
}

Result<ProxyServer> ProxyServer::fromJson(const QJsonObject& object)
{
    return fromSource(RecordSource(object));
}

Result<ProxyServer> ProxyServer::fromSource(const RecordSource& source)
{
    // A reader over a tape value that is not an object finds no key and reports no error, so
    // without this test an array could pass as a record of defaults.
    if (!source.isObject())
        return fail(QStringLiteral("The other MCP server could not be read: it is not an object."));
    ProxyServer s;
    RecordReader r(source, QStringLiteral("other MCP server"));
    // With no id in the source the record keeps the random one it was built with, so two such
    // reads give different ids.
    r.uuid("id", s.id);
    r.text("name", s.name);
    r.text("command", s.command);
    r.textList("args", s.args);
    // value() still answers after an earlier failure, so ok() is tested here as well.
    if (const auto envValue = r.value("env"); envValue && r.ok()) {
        if (!envValue->isObject()) {
            r.fail("env", "is not an object");
        } else {
            const QJsonObject envObject = envValue->toObject();
            // Filled apart from the record, so a bad entry leaves s.env untouched. A null env
            // counts as absent, but a null inside it, as in {"A": null}, is not text and fails the
            // record.
            QMap<QString, QString> entries;
            for (auto it = envObject.constBegin(); it != envObject.constEnd(); ++it) {
                // The value may be a token: the error names neither it nor its key.
                if (!it.value().isString()) {
                    r.fail("env", "holds a value that is not text");
                    break;
                }
                entries.insert(it.key(), it.value().toString());
            }
            if (r.ok())
                s.env = std::move(entries);
        }
    }
    r.word("tier", s.tier, tierFromRawValue);
    r.boolean("enabled", s.enabled);
    r.boolean("trustReadOnlyHints", s.trustReadOnlyHints);
    return r.finish(std::move(s));
}

Result<ProxyServer> ProxyServer::fromJsonValue(const QJsonValue& value)
{
    return fromSource(RecordSource(value));
}

size_t qHash(const ProxyServer& s, size_t seed)
{
    // QMap iterates in key order, so equal maps hash alike whatever order they were built in.
    size_t envHash = 0;
    for (auto it = s.env.cbegin(); it != s.env.cend(); ++it)
        envHash = qHashMulti(envHash, it.key(), it.value());
    // Covers the same fields that operator== compares, with env folded into one number first.
    return qHashMulti(seed, s.id, s.name, s.command, s.args, envHash, s.tier, s.enabled, s.trustReadOnlyHints);
}

} // namespace tmk
