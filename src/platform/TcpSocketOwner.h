#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QString>

#include <optional>
#include <sys/types.h>
#include <vector>

namespace tmk {

// Which user or process owns a local TCP socket, from the kernel's tables in /proc/net/tcp and
// /proc/net/tcp6: the HTTP endpoint admits only peers of this user, and tells a port held by
// another user from one held by this user; a tunnel knows its own listener. Pure parsing plus
// file reads; any thread.
namespace tcpOwner {

struct Entry {
    QHostAddress localAddress; // IPv4-mapped IPv6 addresses come back as IPv4
    quint16 localPort = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    int state = 0; // the kernel's TCP state number: 1 established, 6 time-wait, 10 listen, ...
    uid_t uid = 0;
    quint64 inode = 0; // the socket's inode, as /proc/<pid>/fd names it: "socket:[inode]"
};

constexpr int established = 1;
constexpr int timeWait = 6;
constexpr int listening = 10;

// The entries of one table's text; a line that does not parse is skipped. Addresses are
// hexadecimal, each 32-bit word in the kernel's byte order (this machine's).
std::vector<Entry> parse(QByteArrayView text);

// The owner of the socket whose local end is `local` and whose remote end is `remote` (a
// connection seen from its other side); none when no live entry matches.
std::optional<uid_t> connectionOwner(const std::vector<Entry>& entries, const QHostAddress& local, quint16 localPort,
                                     const QHostAddress& remote, quint16 remotePort);
// The owner of a socket that holds the port on 127.0.0.1 (bound to 127.0.0.1 itself, to any
// address, or an IPv6 socket on any address), a listening one first; none when there is none.
std::optional<uid_t> listenerOwner(const std::vector<Entry>& entries, quint16 port);

// Whether the socket listening on the port on 127.0.0.1 (bound there or to any address) is open in
// the process or in one of its descendants, from their open files in /proc: a program that
// listens on a port it was handed may find another program there first.
bool listenerHeldBy(const std::vector<Entry>& entries, quint16 port, qint64 pid);

// Both tables of this machine, read now; empty when neither can be read.
std::vector<Entry> readTables();

// The owner of the peer of an accepted TCP connection, looked up in the tables.
std::optional<uid_t> peerOwner(int fd);

} // namespace tcpOwner

} // namespace tmk
