/*
 * Keeps the stored word, label and symbol name of each vault kind in one table, indexed by the
 * enum's value. Reading a word back searches the same rows, exact in case, and gives nullopt when
 * none fits.
 */
#include "state/VaultKind.h"

namespace tmk {

namespace {

struct VaultKindRow {
    const char* raw;
    const char* label;
    const char* symbol;
};

// In the order of VaultKind.
constexpr VaultKindRow vaultKindTable[] = {
    {"password", "Password", "key.fill"},
    {"apiKey", "API Key", "chevron.left.forwardslash.chevron.right"},
    {"token", "Token", "ticket.fill"},
    {"sshKey", "SSH Key", "key.horizontal.fill"},
    {"note", "Secure Note", "note.text"},
};

// Catches a kind added without its row, but not two rows in the wrong order.
static_assert(std::size(vaultKindTable) == allVaultKinds.size());

const VaultKindRow& row(VaultKind kind)
{
    // The index is unchecked, so kind must be a declared enumerator.
    return vaultKindTable[static_cast<int>(kind)];
}

} // namespace

QString rawValue(VaultKind kind)
{
    return QString::fromLatin1(row(kind).raw);
}

std::optional<VaultKind> vaultKindFromRawValue(const QString& text)
{
    for (const VaultKind kind : allVaultKinds) {
        if (text == QLatin1StringView(row(kind).raw))
            return kind;
    }
    return std::nullopt;
}

QString label(VaultKind kind)
{
    return QString::fromLatin1(row(kind).label);
}

QString symbol(VaultKind kind)
{
    return QString::fromLatin1(row(kind).symbol);
}

} // namespace tmk
