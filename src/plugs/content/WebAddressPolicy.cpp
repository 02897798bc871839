/*
 * Decides whether a host may be opened by matching it against the saved connections and a fixed
 * set of address ranges. Host text from both sides is brought to one form before it is compared.
 * The quick judgement works from the text alone, while the full one also resolves names and hands
 * back the addresses it judged. On both paths a matching connection overrides the localhost and
 * range refusals.
 */
#include "plugs/content/WebAddressPolicy.h"

namespace tmk {

namespace {

bool inRange(const QHostAddress& address, const char* subnet)
{
    return address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)));
}

bool isLocalhostName(const QString& host)
{
    return host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"));
}

} // namespace

bool WebAddressPolicy::isPrivate(const QHostAddress& given)
{
    QHostAddress address = given;
    bool mapped = false;
    const quint32 inside = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(inside);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        static const char* const ranges[] = {"0.0.0.0/8",      "127.0.0.0/8",  "10.0.0.0/8",  "172.16.0.0/12",
                                             "192.168.0.0/16", "169.254.0.0/16", "100.64.0.0/10", "224.0.0.0/4",
                                             "240.0.0.0/4"};
        for (const char* range : ranges)
            if (inRange(address, range))
                return true;
        return false;
    }
    static const char* const ranges[] = {"::/128", "::1/128", "fe80::/10", "fc00::/7", "ff00::/8"};
    for (const char* range : ranges)
        if (inRange(address, range))
            return true;
    return false;
}

QString WebAddressPolicy::normalHost(const QString& host)
{
    QString h = host.trimmed().toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    // A trailing dot only marks a name as fully qualified, so "Example.COM." and "example.com"
    // must compare equal. Text made of dots alone ends up empty.
    while (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    return h;
}

QString WebAddressPolicy::connectionHost(const QString& hostText)
{
    QString text = hostText.trimmed();
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text = text.left(slash);
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        text = text.mid(at + 1);
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0)
            text = text.left(close + 1);
    } else if (text.count(QLatin1Char(':')) == 1) {
        // Exactly one colon means host and port. An unbracketed IPv6 address such as fe80::1 has
        // more and is left whole.
        text = text.left(text.indexOf(QLatin1Char(':')));
    }
    return normalHost(text);
}

bool WebAddressPolicy::namedByConnection(const QString& host, const QList<Connection>& connections)
{
    const QString wanted = normalHost(host);
    // Without this, an empty host would match a connection whose host text is empty.
    if (wanted.isEmpty())
        return false;
    for (const Connection& c : connections)
        if (!c.deleted && connectionHost(c.host) == wanted)
            return true;
    return false;
}

QString WebAddressPolicy::refusal(const QString& host)
{
    return host
        + QStringLiteral(" is on this computer or a private network, which Tandemark's web tools don't open unless "
                         "one of the user's saved connections names that host. Public pages work as usual.");
}

WebAddressPolicy::Quick WebAddressPolicy::judgeWithoutLookup(const QString& host, const QList<Connection>& connections)
{
    const QString h = normalHost(host);
    // This must precede the localhost and range checks, or a saved connection to a local server
    // could not admit its host.
    if (namedByConnection(h, connections))
        return Quick::Admitted;
    if (isLocalhostName(h))
        return Quick::Refused;
    if (const std::optional<QHostAddress> literal = HostResolver::numeric(h))
        return isPrivate(*literal) ? Quick::Refused : Quick::Admitted;
    return Quick::NeedsLookup;
}

WebAddressPolicy::WebAddressPolicy(std::shared_ptr<HostResolver> resolver, Connections connections)
    : m_resolver(resolver ? std::move(resolver) : HostResolver::system()), m_connections(std::move(connections))
{
}

QCoro::Task<WebAddressPolicy::Verdict> WebAddressPolicy::judge(QString host) const
{
    const QString h = normalHost(host);
    const QList<Connection> saved = connections();
    Verdict verdict;
    const bool named = namedByConnection(h, saved);
    if (!named && isLocalhostName(h)) {
        verdict.refused = true;
        co_return verdict;
    }
    if (const std::optional<QHostAddress> literal = HostResolver::numeric(h)) {
        verdict.refused = !named && isPrivate(*literal);
        if (!verdict.refused)
            verdict.addresses = {*literal};
        co_return verdict;
    }
    const HostResolver::Answer answer = co_await m_resolver->resolve(h);
    // An empty answer is a failed lookup, not a refusal: refused stays false and lookupError
    // always gets some text, so the two can be told apart.
    if (answer.addresses.isEmpty()) {
        verdict.lookupError = answer.error.isEmpty() ? QStringLiteral("Host %1 not found").arg(h) : answer.error;
        co_return verdict;
    }
    if (!named) {
        for (const QHostAddress& a : answer.addresses) {
            if (isPrivate(a)) {
                verdict.refused = true;
                co_return verdict;
            }
        }
    }
    verdict.addresses = answer.addresses;
    co_return verdict;
}

} // namespace tmk
