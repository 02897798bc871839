// The protocol core over a host with no tools: one reply line for each input line that gets a
// reply, read from standard input until its end.
#include "support/FakeHost.h"

#include "mcp/MCPServerCore.h"

#include <QCoreApplication>

#include <qcoro/qcorofuture.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    tmk::test::FakeHost host;
    auto core = std::make_shared<tmk::MCPServerCore>(host, tmk::MCPClient{});

    std::string line;
    while (std::getline(std::cin, line)) {
        QByteArray text = QByteArray::fromStdString(line);
        if (text.endsWith('\r'))
            text.chop(1);
        if (text.trimmed().isEmpty())
            continue;
        const std::optional<QByteArray> reply = QCoro::waitFor(qCoro(core->handle(text)).waitForFinished());
        if (reply) {
            std::fwrite(reply->constData(), 1, size_t(reply->size()), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    }
    return 0;
}
