/*
 * Pairs each known purpose value with its editor label in a list built on first use.
 */
#include "state/VaultPurpose.h"

namespace tmk {

const QList<VaultPurpose>& VaultPurpose::all()
{
    // Row order is the order the editor offers; the row for anything comes first.
    static const QList<VaultPurpose> purposes{
        {anything, QStringLiteral("Anything")},
        {webBrave, QStringLiteral("Web search · Brave")},
        {webTavily, QStringLiteral("Web search · Tavily")},
        {webExa, QStringLiteral("Web search · Exa")},
        {cloudflare, QStringLiteral("Cloudflare")},
        {github, QStringLiteral("GitHub")},
        {gitlab, QStringLiteral("GitLab (base URL in notes)")},
    };
    return purposes;
}

} // namespace tmk
