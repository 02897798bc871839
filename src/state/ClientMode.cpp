/*
 * Turns a client mode into its stored word or its label, and finds the mode for a word by testing
 * rawValue over allClientModes, so both directions share one spelling.
 */
#include "state/ClientMode.h"

namespace tmk {

QString rawValue(ClientMode value)
{
    switch (value) {
    case ClientMode::Standard:
        return QStringLiteral("standard");
    case ClientMode::ReadOnly:
        return QStringLiteral("readOnly");
    case ClientMode::AskAll:
        return QStringLiteral("askAll");
    case ClientMode::Trusted:
        return QStringLiteral("trusted");
    }
    return {};
}

std::optional<ClientMode> clientModeFromRawValue(const QString& text)
{
    for (const ClientMode value : allClientModes) {
        // The comparison is case-sensitive: "readOnly" gives ReadOnly, while "readonly" matches
        // nothing and ends in nullopt.
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

QString title(ClientMode value)
{
    switch (value) {
    case ClientMode::Standard:
        return QStringLiteral("Follow defaults");
    case ClientMode::ReadOnly:
        return QStringLiteral("Read only");
    case ClientMode::AskAll:
        return QStringLiteral("Ask for everything");
    case ClientMode::Trusted:
        return QStringLiteral("Trusted on dev & staging");
    }
    return {};
}

} // namespace tmk
