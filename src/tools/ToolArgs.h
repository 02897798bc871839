#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tmk {

// Readers of one argument of a tools/call. None of them fails or says why it gave none: the
// calling tool chooses between a default and ToolError::missing or ToolError::invalid. The one
// exception, requiredString, throws ToolError::missing itself.
class ToolArgs {
public:
    // string, where absent and empty both throw ToolError::missing with the argument's name.
    static QString requiredString(const QString& name, const QJsonObject& args);
    // A text trimmed at both ends; a number or Boolean as its decimal text ("42", "2.5", true "1").
    static std::optional<QString> string(const QString& name, const QJsonObject& args);
    // A number cut toward zero, a Boolean as 0 or 1, or a text of an optional sign and ASCII digits.
    // Anything outside the 64-bit range gives none.
    static std::optional<qint64> integer(const QString& name, const QJsonObject& args);
    // A Boolean, or a text: "true", "yes" or "1" in any case is true, any other text false.
    // A number is not a Boolean.
    static std::optional<bool> boolean(const QString& name, const QJsonObject& args);
};

} // namespace tmk
