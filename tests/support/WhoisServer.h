#pragma once

#include <QByteArray>
#include <QTcpServer>

namespace tmk::test {

// A WHOIS server on 127.0.0.1 and a free port: reads the query line, answers one canned text
// and closes. `options()` is the WHOIS_OPTIONS value that points the whois program at it.
class WhoisServer : public QTcpServer {
public:
    explicit WhoisServer(QByteArray answer) : m_answer(std::move(answer)) {}
    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QByteArray options() const { return "-h 127.0.0.1 -p " + QByteArray::number(serverPort()) + " --no-recursion"; }
    int queries() const { return m_queries; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QByteArray m_answer;
    int m_queries = 0;
};

} // namespace tmk::test
