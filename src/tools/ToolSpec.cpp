/*
 * Builds tool descriptions and turns them into the JSON that AI apps receive. A plug composes its
 * argument schemas with the property helpers, passes them to make, and json later places that
 * object unchanged under inputSchema. Nothing here checks that a required name also has a schema
 * in properties.
 */
#include "tools/ToolSpec.h"

#include <QJsonArray>

namespace tmk {

QJsonObject ToolSpec::json() const
{
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    // An empty list is left out, never sent as [].
    if (!required.isEmpty())
        schema.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));

    // The title goes out twice, here and at the top level. openWorldHint is the same for each
    // tool, whatever its spec says.
    const QJsonObject annotations{
        {QStringLiteral("title"), title},
        {QStringLiteral("readOnlyHint"), readOnly},
        {QStringLiteral("destructiveHint"), destructive},
        // Every read-only tool is announced as idempotent, every other one as not.
        {QStringLiteral("idempotentHint"), readOnly},
        {QStringLiteral("openWorldHint"), true},
    };

    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), summary},
        {QStringLiteral("inputSchema"), schema},
        {QStringLiteral("annotations"), annotations},
    };
}

QJsonObject ToolSpec::integerProperty(const QString& description, std::optional<qint64> minimum,
                                      std::optional<qint64> maximum)
{
    QJsonObject property{{QStringLiteral("type"), QStringLiteral("integer")},
                         {QStringLiteral("description"), description}};
    // Tests whether a bound was given, not its value, so a minimum of 0 is still written.
    if (minimum)
        property.insert(QStringLiteral("minimum"), *minimum);
    if (maximum)
        property.insert(QStringLiteral("maximum"), *maximum);
    return property;
}

ToolSpec ToolSpec::make(QString plug, QString name, QString title, QString summary, QJsonObject properties,
                        QStringList required, bool readOnly)
{
    // destructive and hot keep their false defaults; a caller wanting either sets it on the
    // returned spec.
    ToolSpec tool;
    tool.name = std::move(name);
    tool.title = std::move(title);
    tool.summary = std::move(summary);
    tool.properties = std::move(properties);
    tool.required = std::move(required);
    tool.readOnly = readOnly;
    tool.plug = std::move(plug);
    return tool;
}

QJsonObject ToolSpec::stringProperty(const QString& description)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("description"), description}};
}

QJsonObject ToolSpec::booleanProperty(const QString& description)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("boolean")}, {QStringLiteral("description"), description}};
}

} // namespace tmk
