#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace tmk {

// The AI app on the other end of a connection.
struct MCPClient {
    enum class Transport { Stdio, Http, Cli };

    QString name;     // as the app reported it in clientInfo; empty until it does
    QString version;  // as reported; empty until it does
    QString identity; // set by the endpoint, never by the app; keys the app's saved settings
    Transport transport = Transport::Stdio;

    bool operator==(const MCPClient&) const = default;

    // The friendly name of the app, from its name and identity.
    QString displayName() const;

    // The key of the app's saved settings, activity and rules: its identity when set, else its
    // name in lower case. The one place this rule lives.
    QString key() const;

    // The identity when the peer check set it (socket clients); empty for HTTP, whose identity
    // is the User-Agent the client chose.
    QString verifiedIdentity() const;

    static QString transportText(Transport transport);
    static std::optional<Transport> transportFromText(const QString& text);
};

size_t qHash(const MCPClient& client, size_t seed = 0);

} // namespace tmk
