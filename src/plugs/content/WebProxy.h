#pragma once

#include "plugs/content/WebAddressPolicy.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QTcpServer;

namespace tmk {

// A SOCKS5 proxy on 127.0.0.1 through which the headless browser makes every connection: pages,
// WebSockets, and WebRTC, which may only go through the proxy. The browser hands over the host
// name, never an address of its own lookup; the proxy judges the name and connects to the
// checked address, so no second lookup can lead elsewhere. A refused host gets the SOCKS answer
// "not allowed", which the page sees as a failed connection. Main thread.
class WebProxy : public QObject {
public:
    using Judge = std::function<QCoro::Task<WebAddressPolicy::Verdict>(QString host)>;

    explicit WebProxy(Judge judge, QObject* parent = nullptr);
    ~WebProxy() override;

    // Listens on a free port of 127.0.0.1; false when it could not.
    bool listen();
    quint16 port() const;
    // "socks5://127.0.0.1:<port>", for the browser's proxy settings.
    QString url() const;

private:
    class Tunnel;

    Judge m_judge;
    QTcpServer* m_server = nullptr;
};

} // namespace tmk
