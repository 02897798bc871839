/*
 * Finds which user or process owns a TCP socket by reading the kernel's tables under /proc.
 * readTables turns both tables into entries through parse, and the lookups then search that list,
 * so an answer is as old as the list passed in. IPv4-mapped addresses are reduced to IPv4 on the
 * way in, which lets an IPv4 connection match whichever table lists it. listenerHeldBy goes
 * further and compares socket inodes with the open descriptors of a process tree.
 */
#include "platform/TcpSocketOwner.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmk::tcpOwner {

namespace {

// Reads one to eight hex digits, so the value cannot overflow 32 bits; "1E8C" gives 7820. Empty
// text, a longer one or any other character gives none.
std::optional<quint32> hexWord(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        value = (value << 4) | quint32(digit);
    }
    return value;
}

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as IPv4; every other address as it is.
QHostAddress plain(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int k = 0; k < 10; ++k) {
        if (bytes.c[k] != 0)
            return address;
    }
    // Ten zero bytes followed by ff ff mark a mapped address; the last four bytes are then the
    // IPv4 address.
    if (bytes.c[10] != 0xff || bytes.c[11] != 0xff)
        return address;
    return QHostAddress(quint32(bytes.c[12]) << 24 | quint32(bytes.c[13]) << 16 | quint32(bytes.c[14]) << 8 | bytes.c[15]);
}

// "0100007F:1E8C" or 32 hex digits and a port.
bool parseEnd(QByteArrayView text, QHostAddress& address, quint16& port)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return false;
    const QByteArrayView host = text.first(colon);
    const std::optional<quint32> portValue = hexWord(text.sliced(colon + 1));
    // Exactly four digits, so the cast to 16 bits below loses nothing.
    if (!portValue || text.size() - colon - 1 != 4)
        return false;
    port = quint16(*portValue);
    if (host.size() == 8) {
        const std::optional<quint32> word = hexWord(host);
        if (!word)
            return false;
        // The word is s_addr as this machine stores it: its bytes are the address in order.
        in_addr raw{};
        raw.s_addr = *word;
        // On a little-endian machine "0100007F" is stored as the bytes 7F 00 00 01, which ntohl
        // reads as 0x7F000001, that is 127.0.0.1.
        address = QHostAddress(ntohl(raw.s_addr));
        return true;
    }
    if (host.size() == 32) {
        quint32 words[4];
        for (int k = 0; k < 4; ++k) {
            const std::optional<quint32> word = hexWord(host.sliced(k * 8, 8));
            if (!word)
                return false;
            words[k] = *word;
        }
        Q_IPV6ADDR bytes;
        // The kernel prints an IPv6 address as four words in machine order, so copying their
        // memory restores the address bytes without swapping.
        std::memcpy(bytes.c, words, sizeof words);
        address = plain(QHostAddress(bytes));
        return true;
    }
    return false;
}

std::optional<QByteArray> readFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray content;
    char buffer[65536];
    ssize_t n;
    // Files under /proc report no useful size, so this reads until the end. A read error leaves n
    // negative and discards what was gathered.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, n);
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return content;
}

// Gives address and port in the same form as parseEnd, so socket addresses compare equal to table
// entries. Families other than IPv4 and IPv6 give false.
bool sockaddrEnd(const sockaddr_storage& storage, QHostAddress& address, quint16& port)
{
    if (storage.ss_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
        address = QHostAddress(ntohl(in4->sin_addr.s_addr));
        port = ntohs(in4->sin_port);
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        address = plain(QHostAddress(in6->sin6_addr.s6_addr));
        port = ntohs(in6->sin6_port);
        return true;
    }
    return false;
}

} // namespace

std::vector<Entry> parse(QByteArrayView text)
{
    std::vector<Entry> out;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        // Collapsing the padding first makes the column numbers below reliable.
        const QList<QByteArray> fields = text.sliced(from, end - from).toByteArray().simplified().split(' ');
        from = end + 1;
        // sl local remote st tx:rx tr:when retransmits uid ...
        if (fields.size() < 8 || !fields[0].endsWith(':'))
            continue;
        Entry entry;
        if (!parseEnd(fields[1], entry.localAddress, entry.localPort)
            || !parseEnd(fields[2], entry.remoteAddress, entry.remotePort))
            continue;
        const std::optional<quint32> state = hexWord(fields[3]);
        bool ok = false;
        const qulonglong uid = fields[7].toULongLong(&ok);
        if (!state || !ok || uid > 0xFFFFFFFFull)
            continue;
        entry.state = int(*state);
        entry.uid = uid_t(uid);
        // The inode follows the uid and timeout columns. When it is absent or unreadable, the
        // entry is still kept, and listenerHeldBy passes over an inode of 0.
        if (fields.size() > 9)
            entry.inode = fields[9].toULongLong();
        out.push_back(std::move(entry));
    }
    return out;
}

// Local and remote are meant from the side of the socket being sought. Both ends must match,
// because the two sockets of a loopback connection appear as separate entries with the ends
// swapped.
std::optional<uid_t> connectionOwner(const std::vector<Entry>& entries, const QHostAddress& local, quint16 localPort,
                                     const QHostAddress& remote, quint16 remotePort)
{
    const QHostAddress wantLocal = plain(local);
    const QHostAddress wantRemote = plain(remote);
    for (const Entry& e : entries) {
        // A time-wait entry belongs to no one any more.
        if (e.state == timeWait || e.state == listening)
            continue;
        if (e.localPort == localPort && e.remotePort == remotePort && e.localAddress == wantLocal
            && e.remoteAddress == wantRemote)
            return e.uid;
    }
    return std::nullopt;
}

namespace {

// Whether the entry's local end is the port on 127.0.0.1: bound there, to any IPv4 address, or
// as an IPv6 socket on any address.
bool holdsLoopbackPort(const Entry& e, quint16 port)
{
    return e.localPort == port
        && (e.localAddress == QHostAddress(QHostAddress::LocalHost) || e.localAddress == QHostAddress(QHostAddress::AnyIPv4)
            || e.localAddress == QHostAddress(QHostAddress::AnyIPv6));
}

} // namespace

std::optional<uid_t> listenerOwner(const std::vector<Entry>& entries, quint16 port)
{
    // Listeners are searched first, so a listener wins over a connection on the same port even if
    // it comes later in the table.
    for (const Entry& e : entries) {
        if (e.state == listening && holdsLoopbackPort(e, port))
            return e.uid;
    }
    // A connection bound to the port holds it too.
    for (const Entry& e : entries) {
        if (e.state != timeWait && holdsLoopbackPort(e, port))
            return e.uid;
    }
    return std::nullopt;
}

namespace {

// The process and its descendants, from each thread's list of children.
std::vector<qint64> processTree(qint64 root)
{
    std::vector<qint64> tree{root};
    // The list grows while it is walked, so children found here are visited in turn; indexing
    // stays valid when the vector reallocates. From 4096 members on, no further process is
    // expanded.
    for (size_t next = 0; next < tree.size() && tree.size() < 4096; ++next) {
        const QByteArray tasks = "/proc/" + QByteArray::number(tree[next]) + "/task";
        DIR* dir = ::opendir(tasks.constData());
        // The process may have ended or be closed to us; it stays in the list without children.
        if (!dir)
            continue;
        while (const dirent* task = ::readdir(dir)) {
            if (task->d_name[0] == '.')
                continue;
            const QByteArray path = tasks + '/' + task->d_name + "/children";
            if (const std::optional<QByteArray> children = readFile(path.constData())) {
                for (const QByteArray& child : children->simplified().split(' ')) {
                    bool ok = false;
                    const qint64 pid = child.toLongLong(&ok);
                    // An empty children file splits into one empty string, which fails the
                    // conversion. Skipping known pids keeps the walk from visiting a process
                    // twice.
                    if (ok && std::find(tree.begin(), tree.end(), pid) == tree.end())
                        tree.push_back(pid);
                }
            }
        }
        ::closedir(dir);
    }
    return tree;
}

// True when one of the process's descriptors links to the given "socket:[inode]" text. A
// descriptor folder that cannot be opened counts as not holding it.
bool holdsSocket(qint64 pid, const QByteArray& link)
{
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    bool found = false;
    char target[64];
    while (const dirent* fd = ::readdir(dir)) {
        if (fd->d_name[0] == '.')
            continue;
        const QByteArray path = folder + '/' + fd->d_name;
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        // readlink adds no terminating NUL, so the length is compared too. Targets cut at 64 bytes
        // cannot match, as a socket link is far shorter.
        if (n == link.size() && QByteArrayView(target, n) == link) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

bool listenerHeldBy(const std::vector<Entry>& entries, quint16 port, qint64 pid)
{
    std::vector<QByteArray> links;
    for (const Entry& e : entries) {
        // Several sockets can listen on one port, such as one for IPv4 and one for IPv6; holding
        // any of them is enough.
        if (e.state == listening && e.inode != 0 && holdsLoopbackPort(e, port))
            links.push_back("socket:[" + QByteArray::number(e.inode) + ']');
    }
    if (links.empty() || pid <= 0)
        return false;
    for (const qint64 member : processTree(pid)) {
        for (const QByteArray& link : links) {
            if (holdsSocket(member, link))
                return true;
        }
    }
    return false;
}

std::vector<Entry> readTables()
{
    std::vector<Entry> all;
    // A table that cannot be read is left out, so a system without IPv6 still gets its IPv4
    // entries.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (const std::optional<QByteArray> text = readFile(path)) {
            std::vector<Entry> part = parse(*text);
            all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
    }
    return all;
}

// Takes a connected socket and looks for the other end in this machine's tables. A peer on another
// computer has no entry here and gives none, as does a socket that is not connected.
std::optional<uid_t> peerOwner(int fd)
{
    sockaddr_storage peer{};
    sockaddr_storage ours{};
    socklen_t peerLength = sizeof peer;
    socklen_t ourLength = sizeof ours;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ourLength) != 0)
        return std::nullopt;
    QHostAddress peerAddress;
    QHostAddress ourAddress;
    quint16 peerPort = 0;
    quint16 ourPort = 0;
    if (!sockaddrEnd(peer, peerAddress, peerPort) || !sockaddrEnd(ours, ourAddress, ourPort))
        return std::nullopt;
    // The peer's own socket: its local end is the peer, its remote end is us.
    return connectionOwner(readTables(), peerAddress, peerPort, ourAddress, ourPort);
}

} // namespace tmk::tcpOwner
