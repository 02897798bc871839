#pragma once

#include <QString>

namespace tmk {

// The answer of the owner prompt (Keychain::confirmOwner).
struct OwnerCheck {
    enum class Kind { Confirmed, Cancelled, Failed };

    Kind kind = Kind::Cancelled;
    QString message; // Failed only: the sentence the user reads

    static OwnerCheck confirmed() { return {Kind::Confirmed, {}}; }
    static OwnerCheck cancelled() { return {Kind::Cancelled, {}}; }
    static OwnerCheck failed(QString message) { return {Kind::Failed, std::move(message)}; }

    bool isConfirmed() const { return kind == Kind::Confirmed; }
    bool operator==(const OwnerCheck&) const = default;
};

} // namespace tmk
