#pragma once

#include <QList>
#include <QString>

namespace tmk {

// The purposes of vault items that mean something: the editor offers them with their labels,
// and plugs find a secret by exact equality of VaultItem::purpose (Store::vaultItem(purpose)).
struct VaultPurpose {
    QString value;
    QString label;

    static inline const QString anything = QString();
    static inline const QString webBrave = QStringLiteral("web.brave");
    static inline const QString webTavily = QStringLiteral("web.tavily");
    static inline const QString webExa = QStringLiteral("web.exa");
    static inline const QString cloudflare = QStringLiteral("cloudflare");
    static inline const QString github = QStringLiteral("github");
    static inline const QString gitlab = QStringLiteral("gitlab"); // base URL in the item's notes

    // The editor's list, in order: "" "Anything", "web.brave" "Web search · Brave", ...
    static const QList<VaultPurpose>& all();

    bool operator==(const VaultPurpose&) const = default;
};

} // namespace tmk
