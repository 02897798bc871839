#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace tmk {

// How far the user trusts one AI app in the safety decision. Stored as its raw word.
enum class ClientMode {
    Standard,
    ReadOnly,
    AskAll,
    Trusted,
};

inline constexpr std::array<ClientMode, 4> allClientModes{ClientMode::Standard, ClientMode::ReadOnly,
                                                           ClientMode::AskAll, ClientMode::Trusted};

// "standard", "readOnly", "askAll", "trusted" (exact case); also the id.
QString rawValue(ClientMode mode);
std::optional<ClientMode> clientModeFromRawValue(const QString& text);
// "Follow defaults", "Read only", "Ask for everything", "Trusted on dev & staging".
QString title(ClientMode mode);

inline size_t qHash(ClientMode mode, size_t seed = 0) { return ::qHash(static_cast<int>(mode), seed); }

} // namespace tmk
