/*
 * Binds port 0 so the system picks a port, which closing the probe frees.
 */
#include "support/FreePort.h"

#include <QHostAddress>
#include <QTcpServer>

namespace tmk::test {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace tmk::test
