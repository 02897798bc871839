#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tmk {

// One tool as offered to AI apps. Argument schemas in `properties` use the JSON-schema words
// "type", "description", "enum", "items", "minimum" and "maximum"; integer arguments are made by
// integerProperty so their bounds always read the same.
struct ToolSpec {
    QString name;           // snake_case; what tools/call names
    QString title;
    QString summary;        // sent as "description"
    QJsonObject properties; // argument name -> schema
    QStringList required;
    bool readOnly = false;
    bool destructive = false;
    bool hot = false;       // stays in the short (gateway) tool list; never sent
    QString plug;           // the offering plug's id, "tandemark" for the hub's own; never sent

    // The MCP tool object of tools/list and describe_tool.
    QJsonObject json() const;

    // {"type": "integer", "description": ...} with "minimum" and "maximum" each only when given.
    static QJsonObject integerProperty(const QString& description, std::optional<qint64> minimum = std::nullopt,
                                       std::optional<qint64> maximum = std::nullopt);

    // {"type": "string", "description": ...} and {"type": "boolean", "description": ...}.
    static QJsonObject stringProperty(const QString& description);
    static QJsonObject booleanProperty(const QString& description);

    // A spec of one plug's tool with these words and arguments, neither destructive nor hot.
    static ToolSpec make(QString plug, QString name, QString title, QString summary, QJsonObject properties,
                         QStringList required, bool readOnly);

    bool operator==(const ToolSpec&) const = default;
};

} // namespace tmk
