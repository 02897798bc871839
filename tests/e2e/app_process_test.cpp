// The test harness that runs the built application: what it shows of a failed run's log, and a
// start when another process holds the port it picked.
#include "support/AppProcess.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// The limit of 50 applies to each end, so a log is cut only above 100 bytes. Head and tail make 49
// + 45 = 94 bytes and stay whole. With the 100-byte middle the log has 194, so 94 are reported as
// left out.
TEST(AppProcess, ALongLogKeepsItsHeadAndItsTail)
{
    const QByteArray head = "==1==ERROR: LeakSanitizer: detected memory leaks\n";
    const QByteArray tail = "SUMMARY: AddressSanitizer: 64 byte(s) leaked\n";
    struct Case {
        const char* name;
        QByteArray log;
        QByteArray expected;
    };
    const QByteArray middle(100, 'm');
    const QByteArray longLog = head + middle + tail;
    const std::vector<Case> cases{
        {"short: as it is", head + tail, head + tail},
        {"exactly twice the kept bytes: as it is", QByteArray(50, 'a') + QByteArray(50, 'b'),
         QByteArray(50, 'a') + QByteArray(50, 'b')},
        {"longer: head and tail", longLog,
         longLog.left(50) + "\n[... " + QByteArray::number(longLog.size() - 100) + " bytes left out ...]\n" + longLog.right(50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::AppProcess::logExcerpt(c.log, 50).toStdString(), c.expected.toStdString());
    }
}

// The port is known before start(), which lets the test occupy it first. The application must then
// come up elsewhere, and httpPort() must report the new port.
TEST(AppProcess, StartsOnAnotherPortWhenItsPortIsTaken)
{
    test::AppProcess app;
    QTcpServer taken;
    // The listener lives until the test ends, so the port stays taken throughout start().
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, app.httpPort())) << "the picked port was not free";
    ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString();
    EXPECT_NE(app.httpPort(), taken.serverPort());
    QTcpSocket socket;
    // A changed number proves little alone; the connection shows that something listens there.
    socket.connectToHost(QHostAddress::LocalHost, app.httpPort());
    EXPECT_TRUE(socket.waitForConnected(5000));
    EXPECT_EQ(app.stop(), 0);
}

} // namespace
} // namespace tmk
