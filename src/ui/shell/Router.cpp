/*
 * Turns tandemark: links into navigation state and announces what changed. open hands the text to
 * parse, which splits it into a host and the first path piece; the host then picks which setters
 * run. Each setter compares, stores and only then emits, so a repeated value is silent. Fields
 * that a link does not concern keep their earlier values. A connection may be given by UUID or by
 * name, and the name is resolved through connectionNamed.
 */
#include "ui/shell/Router.h"

#include "platform/Json.h"
#include "state/Store.h"

#include <QLoggingCategory>
#include <QStringDecoder>

namespace tmk {

namespace {

// The QtInfoMsg threshold keeps the qCDebug line in open silent until logging rules enable debug
// output for this category.
Q_LOGGING_CATEGORY(lcRouter, "tmk.router", QtInfoMsg)

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    // Zero is a valid digit, so a character that is no hex digit is reported as -1.
    return -1;
}

// Percent-decoding that fails on a bad escape or bytes that are no UTF-8.
std::optional<QString> strictDecode(const QString& text)
{
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 fails, while "%41" has size 3 and
        // passes.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexValue(QChar(utf8[i + 1]));
        const int low = hexValue(QChar(utf8[i + 2]));
        if (high < 0 || low < 0)
            return std::nullopt;
        // Escapes are collected as raw bytes because one character may span several: %C3%A9 gives
        // the bytes C3 and A9, which form a single letter only when decoded together after the
        // loop.
        bytes.append(char(high << 4 | low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString text(const std::optional<QUuid>& id)
{
    return id ? json::uuidText(*id) : QStringLiteral("none");
}

} // namespace

Router::Router(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

Router& Router::shared()
{
    // Built on first use and never deleted, so it outlives static destruction. With default
    // Options it looks connection names up in the shared Store.
    static Router* router = new Router;
    return *router;
}

void Router::setSection(std::optional<AppSection> section)
{
    if (section == m_section)
        return;
    // The field is stored before the signal, so a slot that calls section() reads the new value.
    // The other setters keep the same order.
    m_section = section;
    Q_EMIT sectionChanged();
}

void Router::setEventID(std::optional<QUuid> id)
{
    if (id == m_eventID)
        return;
    m_eventID = id;
    Q_EMIT eventIDChanged();
}

void Router::setConnectionID(std::optional<QUuid> id)
{
    if (id == m_connectionID)
        return;
    m_connectionID = id;
    Q_EMIT connectionIDChanged();
}

void Router::setReplay(bool replay)
{
    if (replay == m_replay)
        return;
    // open raises this flag but does not lower it, so a further replay link emits replayChanged
    // only after setReplay(false).
    m_replay = replay;
    Q_EMIT replayChanged();
}

void Router::setAddConnection(bool add)
{
    if (add == m_addConnection)
        return;
    m_addConnection = add;
    Q_EMIT addConnectionChanged();
}

std::optional<Router::Link> Router::parse(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon < 0 || QStringView(url).left(colon) != QLatin1String("tandemark"))
        return std::nullopt;
    QStringView rest = QStringView(url).mid(colon + 1);
    // Query and fragment play no part.
    const qsizetype end = [&] {
        for (qsizetype i = 0; i < rest.size(); ++i)
            if (rest[i] == u'?' || rest[i] == u'#')
                return i;
        return rest.size();
    }();
    rest = rest.left(end);
    Link link;
    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        link.host = (slash < 0 ? rest : rest.left(slash)).toString();
        rest = slash < 0 ? QStringView() : rest.mid(slash);
    }
    for (const QStringView piece : rest.split(u'/')) {
        if (piece.isEmpty())
            continue;
        const std::optional<QString> once = strictDecode(piece.toString());
        // Decoding runs twice: "My%2520Mac" becomes "My%20Mac", then "My Mac". If either pass
        // fails the argument is empty, but the link still counts as valid.
        const std::optional<QString> twice = once ? strictDecode(*once) : std::nullopt;
        link.argument = twice.value_or(QString());
        break;
    }
    return link;
}

std::optional<QUuid> Router::connectionNamed(const QString& name) const
{
    const QList<Connection> connections = m_options.connections ? m_options.connections() : Store::shared().connections();
    // The first match in list order wins when several names differ only in case.
    for (const Connection& connection : connections)
        if (connection.name.compare(name, Qt::CaseInsensitive) == 0)
            return connection.id;
    return std::nullopt;
}

void Router::open(const QString& url)
{
    const std::optional<Link> link = parse(url);
    if (!link)
        return;
    const QString& host = link->host;
    const std::optional<QUuid> uuid = json::parseUuid(link->argument);
    if (host == QLatin1String("approvals") || host == QLatin1String("approve")) {
        setSection(AppSection::Approvals);
        // The section is set first, so slots of sectionChanged still see the previous event. An
        // empty uuid clears the selection.
        setEventID(uuid);
    } else if (host == QLatin1String("activity")) {
        setSection(AppSection::Activity);
        setEventID(uuid);
    } else if (host == QLatin1String("replay")) {
        setSection(AppSection::Activity);
        setEventID(uuid);
        setReplay(true);
    } else if (host == QLatin1String("connection") || host == QLatin1String("connections")) {
        setSection(AppSection::Connections);
        // A UUID takes precedence over a name; when neither yields a connection, the selection is
        // cleared.
        setConnectionID(uuid ? uuid : connectionNamed(link->argument));
    } else if (host == QLatin1String("section")) {
        setSection(sectionFromRaw(link->argument).value_or(AppSection::Home));
    } else if (host == QLatin1String("new-connection")) {
        setSection(AppSection::Connections);
        setAddConnection(true);
    } else {
        setSection(sectionFromRaw(host).value_or(AppSection::Home));
    }
    qCDebug(lcRouter).noquote() << "section" << (m_section ? rawValue(*m_section) : QStringLiteral("none")) << "eventID"
                                << text(m_eventID) << "connectionID" << text(m_connectionID) << "replay" << m_replay
                                << "addConnection" << m_addConnection;
}

} // namespace tmk
