/*
 * Tests three connection fields in a fixed order and returns the key name of the first with a
 * leading hyphen; empty fields pass.
 */
#include "state/OutsideRecord.h"

namespace tmk {

QString optionLikeField(const Connection& connection)
{
    if (connection.host.startsWith(QLatin1Char('-')))
        return QStringLiteral("host");
    if (connection.username.startsWith(QLatin1Char('-')))
        return QStringLiteral("username");
    if (connection.sshConfigHost.startsWith(QLatin1Char('-')))
        return QStringLiteral("sshConfigHost");
    return {};
}

} // namespace tmk
