#include "plugs/database/RedisEndpoint.h"

#include <QCryptographicHash>
#include <QStringList>

namespace tmk {

void RedisEndpoint::sign()
{
    const QByteArray secret = password ? QCryptographicHash::hash(password->toUtf8(), QCryptographicHash::Sha256).toHex()
                                       : QByteArray("-");
    QStringList parts;
    parts << host << QString::number(port) << (tls ? QStringLiteral("tls") : QStringLiteral("plain")) << peerName
          << username << database << QString::fromLatin1(secret);
    signature = parts.join(QLatin1Char('|'));
}

} // namespace tmk
