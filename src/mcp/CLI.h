#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace tmk {

// The "--cli" mode, the tmk command: one short command becomes one JSON-RPC request over the
// application's socket; the result's text is printed and the process ends with 0, 1 or 2.
class CLI {
public:
    // What the process prints and its exit code.
    struct Exit {
        int code = 0;
        QByteArray out;
        QByteArray err;
    };

    // A command turned into its request, or into an exit without contacting the application.
    struct Plan {
        std::optional<QJsonObject> request;
        bool listTools = false;
        std::optional<Exit> exit;
    };

    [[noreturn]] static void main(const QStringList& arguments);

    static Plan plan(const QStringList& arguments);
    static QJsonObject toolCall(const QString& name, const QJsonObject& arguments);
    static QJsonObject toolListRequest();

    // The first line of what the application sent, when it is a JSON object.
    static std::optional<QJsonObject> parseReply(const QByteArray& received);
    // Printing a tools/call reply; none means the application never answered.
    static Exit printResult(const std::optional<QJsonObject>& reply);
    // Printing the "tools" reply: always exit 0.
    static Exit printToolList(const std::optional<QJsonObject>& reply);

    // Sends one request line and reads the reply; ends the process with 1 when the
    // application cannot be reached or the request cannot be written.
    static std::optional<QJsonObject> send(const QJsonObject& request);

    static const char* usage();
};

} // namespace tmk
