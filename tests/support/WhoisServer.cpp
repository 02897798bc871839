/*
 * Sends the canned text to each connection once a full line has come, whatever it asks.
 */
#include "support/WhoisServer.h"

#include <QTcpSocket>

namespace tmk::test {

void WhoisServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // A query may come in pieces; nothing is counted or answered before its newline.
        if (!socket->canReadLine())
            return;
        socket->readAll();
        ++m_queries;
        socket->write(m_answer);
        socket->disconnectFromHost();
    });
}

} // namespace tmk::test
