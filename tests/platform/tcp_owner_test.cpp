// The reader of the kernel's TCP tables: fixed texts in the kernel's format, then the real
// tables with sockets this test opens.
#include "platform/TcpSocketOwner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace tmk;

namespace {

const QByteArray kHead = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

QByteArray line(const char* local, const char* remote, const char* state, const char* uid)
{
    return QByteArray("   0: ") + local + ' ' + remote + ' ' + state
        + " 00000000:00000000 00:00000000 00000000  " + uid + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

// The word as this machine's kernel prints an IPv4 address.
QByteArray word(const char* address)
{
    in_addr raw{};
    inet_pton(AF_INET, address, &raw);
    return QByteArray::number(quint32(raw.s_addr), 16).rightJustified(8, '0').toUpper();
}

QByteArray words6(const char* address)
{
    in6_addr raw{};
    inet_pton(AF_INET6, address, &raw);
    QByteArray out;
    for (int k = 0; k < 4; ++k) {
        quint32 w;
        std::memcpy(&w, raw.s6_addr + 4 * k, 4);
        out += QByteArray::number(w, 16).rightJustified(8, '0').toUpper();
    }
    return out;
}

TEST(TcpOwner, ParsesBothTablesAndSkipsWhatIsNotAnEntry)
{
    const QByteArray l1 = word("127.0.0.1") + ":1E8C";
    const QByteArray r1 = word("127.0.0.1") + ":D431";
    const QByteArray mapped = words6("::ffff:127.0.0.1") + ":D432";
    const QByteArray v6any = words6("::") + ":1E8C";
    const QByteArray text = kHead + line(l1, "00000000:0000", "0A", "1000") + line(r1, l1, "01", "1001")
        + line(mapped, words6("::ffff:127.0.0.1") + ":1E8C", "01", "1002") + line(v6any, words6("::") + ":0000", "0A", "7")
        // Not entries: too few fields, bad hex, a port of five digits, a uid that is no number, no "sl:".
        + "   9: 0100007F:1E8C\n" + line("0100007G:1E8C", "00000000:0000", "0A", "1")
        + line("0100007F:1E8C0", "00000000:0000", "0A", "1") + line(l1, "00000000:0000", "0A", "x1")
        + "   x " + line(l1, "00000000:0000", "0A", "5").mid(6) + "\n\n";
    const std::vector<tcpOwner::Entry> entries = tcpOwner::parse(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].localAddress, QHostAddress("127.0.0.1"));
    EXPECT_EQ(entries[0].localPort, 7820);
    EXPECT_EQ(entries[0].state, tcpOwner::listening);
    EXPECT_EQ(entries[0].uid, 1000u);
    EXPECT_EQ(entries[0].inode, 12345u);
    EXPECT_EQ(entries[1].remotePort, 7820);
    EXPECT_EQ(entries[1].localPort, 0xD431);
    EXPECT_EQ(entries[1].uid, 1001u);
    // IPv4-mapped peers in tcp6 come back as IPv4.
    EXPECT_EQ(entries[2].localAddress, QHostAddress("127.0.0.1"));
    EXPECT_EQ(entries[2].uid, 1002u);
    EXPECT_EQ(entries[3].localAddress, QHostAddress(QHostAddress::AnyIPv6));

    const QHostAddress loopback("127.0.0.1");
    struct Row {
        const char* what;
        QHostAddress local;
        quint16 localPort;
        quint16 remotePort;
        std::optional<uid_t> owner;
    };
    const Row rows[] = {
        {"the peer's own entry", loopback, 0xD431, 7820, 1001},
        {"a mapped peer", QHostAddress("::ffff:127.0.0.1"), 0xD432, 7820, 1002},
        {"another port", loopback, 0xD433, 7820, std::nullopt},
        {"our side of it is not the peer's", loopback, 7820, 0xD431, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(tcpOwner::connectionOwner(entries, row.local, row.localPort, loopback, row.remotePort), row.owner);
    }
    EXPECT_EQ(tcpOwner::listenerOwner(entries, 7820), 1000u);
    EXPECT_EQ(tcpOwner::listenerOwner(entries, 7821), std::nullopt);
    // A listener on any IPv6 address holds the port for 127.0.0.1 too.
    EXPECT_EQ(tcpOwner::listenerOwner(tcpOwner::parse(kHead + line(v6any, words6("::") + ":0000", "0A", "7")), 7820), 7u);
    // A time-wait entry has no owner any more; one bound elsewhere does not hold loopback's port.
    EXPECT_EQ(tcpOwner::connectionOwner(tcpOwner::parse(kHead + line(r1, l1, "06", "0")), loopback, 0xD431, loopback, 7820),
              std::nullopt);
    EXPECT_EQ(tcpOwner::listenerOwner(tcpOwner::parse(kHead + line(word("10.1.2.3") + ":1E8C", "00000000:0000", "0A", "3")), 7820),
              std::nullopt);
    EXPECT_TRUE(tcpOwner::parse("").empty());
}

// A listening socket on 127.0.0.1 with a port the kernel picks.
int listenOnLoopback(quint16& port, bool closeOnExec)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (closeOnExec ? SOCK_CLOEXEC : 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

TEST(TcpOwner, FindsThisUserOnARealLoopbackConnection)
{
    quint16 port = 0;
    const int server = listenOnLoopback(port, false);
    ASSERT_GE(server, 0);
    EXPECT_EQ(tcpOwner::listenerOwner(tcpOwner::readTables(), port), geteuid());

    // An IPv6 client on the mapped address, as the trap says.
    const int client = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(tcpOwner::peerOwner(accepted), geteuid());
    ::close(client);
    ::close(accepted);
    ::close(server);
}

// The listener is found in the process that holds it and in a descendant of the process asked
// about, and not in a process that does not hold it.
TEST(TcpOwner, TellsWhichProcessHoldsAListener)
{
    quint16 port = 0;
    const int own = listenOnLoopback(port, true);
    ASSERT_GE(own, 0);
    EXPECT_TRUE(tcpOwner::listenerHeldBy(tcpOwner::readTables(), port, getpid()));
    EXPECT_FALSE(tcpOwner::listenerHeldBy(tcpOwner::readTables(), quint16(port + 1), getpid()));
    ::close(own);

    struct Case {
        const char* name;
        bool inherited; // the socket stays open across exec, so the shell's child holds it
    };
    for (const Case& c : {Case{"held by the shell's child", true}, Case{"closed on exec", false}}) {
        SCOPED_TRACE(c.name);
        const int fd = listenOnLoopback(port, !c.inherited);
        ASSERT_GE(fd, 0);
        // The shell leaves the socket to its child and closes its own copy.
        const QByteArray script = "sleep 30 & exec " + QByteArray::number(fd) + ">&-; wait";
        const pid_t shell = ::fork();
        if (shell == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(shell, 0);
        ::close(fd);
        // Until the shell has closed its copy and started its child.
        const QByteArray own = "/proc/" + QByteArray::number(shell) + "/fd/" + QByteArray::number(fd);
        const QByteArray children = "/proc/" + QByteArray::number(shell) + "/task/" + QByteArray::number(shell) + "/children";
        for (int i = 0; i < 500; ++i) {
            FILE* list = std::fopen(children.constData(), "r");
            char first[32] = {};
            const bool started = list && std::fgets(first, sizeof first, list) && first[0] != '\0';
            if (list)
                std::fclose(list);
            if (started && ::access(own.constData(), F_OK) != 0)
                break;
            ::usleep(10000);
        }
        EXPECT_EQ(tcpOwner::listenerHeldBy(tcpOwner::readTables(), port, shell), c.inherited);
        ::kill(-shell, SIGTERM); // the shell and its child

        int status = 0;
        ::waitpid(shell, &status, 0);
    }
}

} // namespace
