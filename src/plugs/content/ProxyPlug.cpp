/*
 * Runs the user's enabled MCP servers as children, keeps their tool lists and forwards calls to
 * them. A re-sync fills m_cached through one client per server; entries() joins that cache with
 * the store's current settings, and prepare() finds a call there, rates its risk and returns a run
 * step that checks the settings again before sending. Clients leave m_clients through retire()
 * and, while their process group lives, wait in m_retiring. The coroutines can outlive the plug,
 * so a QPointer to it is tested after a wait before members are used.
 */
#include "plugs/content/ProxyPlug.h"

#include "platform/Json.h"
#include "platform/PlatformPaths.h"
#include "plugs/content/ProxyServerImport.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcProxy, "tmk.proxy")

QString switchedOffText(const QString& name)
{
    return QStringLiteral("%1 was switched off or changed in Tandemark, so the call was not sent.").arg(name);
}

} // namespace

// One offered tool and where it came from.
struct ProxyPlug::Entry {
    ToolSpec spec;
    // The settings as they stood when the list was built; the run step compares them with the
    // stored ones to notice an edit.
    ProxyServer server;
    // The child's own name for the tool, without the prefix. callTool() needs this one, while
    // callers know the tool by spec.name.
    QString childName;
    // Both hints are kept as the child sent them. spec.readOnly already has the trust setting
    // worked in, whereas prepare() weighs hint and trust itself.
    bool readOnlyHint = false;
    bool destructiveHint = false;
};

ProxyPlug::ProxyPlug(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (m_options.childrenFile.isEmpty()) {
        // If no runtime folder is found, the path stays empty, and then records are neither read
        // nor written.
        const Result<QString> folder = PlatformPaths::runtimeFolder();
        if (folder.ok())
            m_options.childrenFile = QDir(folder.value()).filePath(QStringLiteral("proxy-children.json"));
    }
    // Groups a crashed run left behind: ended now, before any child of ours starts.
    if (!m_options.childrenFile.isEmpty()) {
        QFile file(m_options.childrenFile);
        if (file.open(QIODevice::ReadOnly)) {
            const Result<QJsonValue> parsed = json::parse(file.read(1'000'000));
            if (parsed.ok() && parsed.value().isArray()) {
                for (const QJsonValue& item : parsed.value().toArray()) {
                    // An item that is not an object turns into an empty one; an item that yields
                    // no record is skipped.
                    if (const auto record = ChildProcessGroup::Record::fromJson(item.toObject()))
                        ChildProcessGroup::killLeftover(*record);
                }
            }
            file.close();
            // m_running is still empty here, so this replaces the old list with an empty one and
            // the same records are not acted on again at the next start.
            writeChildrenFile();
        }
    }
}

ProxyPlug::~ProxyPlug()
{
    // Deleted while the members still exist: the groupEnded handler uses m_running and m_retiring,
    // which are gone by the time QObject's destructor runs. Nothing here waits for the groups to
    // end; shutdown() does that.
    for (MCPChildClient* client : std::as_const(m_clients))
        delete client;
    for (MCPChildClient* client : std::as_const(m_retiring))
        delete client;
}

Store& ProxyPlug::store() const
{
    return m_options.store ? *m_options.store : Store::shared();
}

QString ProxyPlug::unknownToolText(const QString& name)
{
    return QStringLiteral("Unknown tool %1.").arg(name);
}

// Reads the child's JSON leniently: a member of the wrong type counts as absent, and only the lack
// of a string name rejects the tool. With the prefix "files" and the server name "Files", a child
// tool "read" is offered as "files__read", titled "Files: read" when it has no title of its own.
std::optional<ToolSpec> ProxyPlug::toolSpec(const QJsonObject& tool, const ProxyServer& server)
{
    const QJsonValue name = tool.value(QStringLiteral("name"));
    if (!name.isString())
        return std::nullopt;
    const QJsonObject schema = tool.value(QStringLiteral("inputSchema")).toObject();
    const QJsonObject annotations = tool.value(QStringLiteral("annotations")).toObject();
    const QJsonValue title = tool.value(QStringLiteral("title"));
    const QJsonValue description = tool.value(QStringLiteral("description"));

    ToolSpec spec;
    spec.name = proxyservers::toolPrefix(server) + QStringLiteral("__") + name.toString();
    spec.title = server.name + QStringLiteral(": ") + (title.isString() ? title.toString() : name.toString());
    spec.summary = QStringLiteral("[%1, through Tandemark] ").arg(server.name)
        + (description.isString() ? description.toString() : QString());
    spec.properties = schema.value(QStringLiteral("properties")).toObject();
    const QJsonValue required = schema.value(QStringLiteral("required"));
    if (required.isArray()) {
        QStringList names;
        // toString() turns a non-string into an empty string, so the flag is needed to notice one.
        // A single bad entry discards the list: ["path", 3] sets nothing, ["path"] requires path.
        bool allStrings = true;
        for (const QJsonValue& item : required.toArray()) {
            allStrings = allStrings && item.isString();
            names.append(item.toString());
        }
        if (allStrings)
            spec.required = names;
    }
    const QJsonValue readOnly = annotations.value(QStringLiteral("readOnlyHint"));
    const QJsonValue destructive = annotations.value(QStringLiteral("destructiveHint"));
    // An untrusted child's read-only claim is never passed on as ours.
    spec.readOnly = server.trustReadOnlyHints && readOnly.isBool() && readOnly.toBool();
    // Unlike the read-only claim, this one is passed on whatever the trust setting.
    spec.destructive = destructive.isBool() && destructive.toBool();
    spec.hot = false;
    spec.plug = QStringLiteral("proxy");
    return spec;
}

// Built anew on each call, so a server switched off in the store disappears at once, without a
// re-sync. An enabled server that has not been listed yet contributes nothing.
QList<ProxyPlug::Entry> ProxyPlug::entries() const
{
    QList<Entry> entries;
    QSet<QString> names;
    for (const ProxyServer& server : store().proxyServers()) {
        if (!server.enabled)
            continue;
        const auto cached = m_cached.constFind(server.id);
        if (cached == m_cached.constEnd())
            continue;
        for (const QJsonObject& tool : *cached) {
            std::optional<ToolSpec> spec = toolSpec(tool, server);
            // Colliding prefixes: a name is offered once, by the first server in stored order.
            if (!spec || names.contains(spec->name))
                continue;
            names.insert(spec->name);
            // The child wrote these texts and may repeat a value from its environment in them.
            spec->title = masked(server.id, spec->title);
            spec->summary = masked(server.id, spec->summary);
            const QJsonObject annotations = tool.value(QStringLiteral("annotations")).toObject();
            Entry entry;
            entry.childName = tool.value(QStringLiteral("name")).toString();
            entry.readOnlyHint = annotations.value(QStringLiteral("readOnlyHint")).toBool(false);
            entry.destructiveHint = annotations.value(QStringLiteral("destructiveHint")).toBool(false);
            entry.spec = std::move(*spec);
            entry.server = server;
            entries.append(std::move(entry));
        }
    }
    return entries;
}

QList<ToolSpec> ProxyPlug::tools() const
{
    QList<ToolSpec> specs;
    // entries() returns a fresh list, so its specs can be moved out.
    for (Entry& entry : entries())
        specs.append(std::move(entry.spec));
    return specs;
}

// Asks the store each time instead of keeping a copy, so the answer holds for this moment, also
// after a wait.
std::optional<ProxyServer> ProxyPlug::enabledServer(const QUuid& id) const
{
    for (const ProxyServer& server : store().proxyServers()) {
        if (server.id == id && server.enabled)
            return server;
    }
    return std::nullopt;
}

QString ProxyPlug::masked(const QUuid& server, QString text) const
{
    for (const QString& secret : m_secrets.value(server)) {
        // Short values would also match ordinary text. A resolved "abcd1234" has 8 characters, so
        // "key=abcd1234" loses it to the mask; a value of 7 characters stays.
        if (secret.size() >= minMaskedLength)
            text.replace(secret, mask);
    }
    return text;
}

// Walks arrays and objects recursively and masks the strings held as values, so the result keeps
// the shape and keys of the child's.
QJsonValue ProxyPlug::maskedValue(const QUuid& server, const QJsonValue& value) const
{
    if (value.isString())
        return masked(server, value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(maskedValue(server, item));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), maskedValue(server, it.value()));
        return object;
    }
    return value;
}

// The server is taken by value because the loop's iterators point into its env across waits.
// `secrets` must live until the task finishes; it is written only at the end, so a throw leaves it
// untouched.
QCoro::Task<QMap<QString, QString>> ProxyPlug::childEnvironment(ProxyServer server, QStringList* secrets)
{
    QPointer<ProxyPlug> self(this);
    QMap<QString, QString> environment;
    QStringList resolved;
    for (auto it = server.env.begin(); it != server.env.end(); ++it) {
        if (!it.value().startsWith(QLatin1String("vault:"))) {
            environment.insert(it.key(), it.value());
            continue;
        }
        // Blanks and tabs are trimmed, line breaks kept.
        QString name = it.value().mid(6);
        // With the prefix cut off, "vault: Mail key " looks up "Mail key".
        while (!name.isEmpty() && (name.front() == QLatin1Char(' ') || name.front() == QLatin1Char('\t')))
            name.remove(0, 1);
        while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('\t')))
            name.chop(1);
        // An earlier round may have waited for the keyring, and store() below reads a member.
        if (!self)
            throw ToolError::failed(QStringLiteral("Stopped."));
        std::optional<VaultItem> item;
        // The first item whose name matches wins, and case is ignored: "mail key" finds "Mail
        // key".
        for (const VaultItem& candidate : store().vaultItems()) {
            if (candidate.name.compare(name, Qt::CaseInsensitive) == 0) {
                item = candidate;
                break;
            }
        }
        if (!item)
            continue;
        const SecretLookup lookup = co_await Keychain::lookup(item->secretAccount());
        // A failed read stops everything, so no child is made with part of its environment missing
        // because of it. A secret that simply isn't there only leaves its variable out.
        if (lookup.isError()) {
            throw ToolError::failed(
                QStringLiteral("%1: could not read the Vault item \"%2\" from your keyring.").arg(server.name, item->name));
        }
        if (!lookup.isFound())
            continue;
        const std::optional<QString> text = Keychain::secretText(lookup.data);
        if (!text)
            continue;
        environment.insert(it.key(), *text);
        // Only values from the Vault are collected; plain env values are not masked later.
        resolved.append(*text);
    }
    if (secrets)
        *secrets = resolved;
    co_return environment;
}

QCoro::Task<MCPChildClient*> ProxyPlug::client(ProxyServer server)
{
    // An existing client is returned as it is, even when `server` has been edited since.
    // restartServer() is what replaces it.
    if (MCPChildClient* existing = m_clients.value(server.id))
        co_return existing;
    QPointer<ProxyPlug> self(this);
    QStringList secrets;
    QMap<QString, QString> environment = co_await childEnvironment(server, &secrets);
    if (!self)
        throw ToolError::failed(QStringLiteral("Stopped."));
    // Another call made it while the keyring answered: one server never has two clients.
    if (MCPChildClient* existing = m_clients.value(server.id))
        co_return existing;
    auto* made = new MCPChildClient(server, std::move(environment), m_options.client, this);
    connect(made, &MCPChildClient::groupStarted, this, [this](ChildProcessGroup::Record record) { noteGroup(record, true); });
    connect(made, &MCPChildClient::groupEnded, this, [this, made](ChildProcessGroup::Record record) {
        noteGroup(record, false);
        // A group can also end while its client is still in use; then it is only struck from the
        // children list. The client goes once it is retiring and has no group alive.
        if (m_retiring.contains(made) && !made->groupAlive()) {
            m_retiring.remove(made);
            // Deleted later because the client is the sender of the signal being handled.
            made->deleteLater();
            Q_EMIT childRetired();
            if (m_retiring.isEmpty())
                Q_EMIT allChildrenEnded();
        }
    });
    // No wait lies between the second look-up above and this insert, so no other call on the main
    // thread can add a client for this server in between.
    m_clients.insert(server.id, made);
    m_secrets.insert(server.id, secrets);
    co_return made;
}

// The caller takes the client out of m_clients first, so that it is not handed out again while it
// is ending.
void ProxyPlug::retire(MCPChildClient* client)
{
    client->stop();
    // Should the group end inside stop(), the groupEnded handler doesn't find the client in
    // m_retiring yet, and the other branch deletes it. No childRetired follows in that case, which
    // is why waiters test groupAlive() before they wait.
    if (client->groupAlive()) {
        m_retiring.insert(client); // deleted once its group has ended
    } else {
        client->deleteLater();
    }
}

// The file is rewritten at each start and end of a group, so that after a crash it names the
// groups that were running.
void ProxyPlug::noteGroup(const ChildProcessGroup::Record& record, bool running)
{
    if (running)
        m_running.append(record);
    else
        m_running.removeAll(record);
    writeChildrenFile();
}

void ProxyPlug::writeChildrenFile()
{
    if (m_options.childrenFile.isEmpty())
        return;
    QJsonArray array;
    for (const ChildProcessGroup::Record& record : std::as_const(m_running))
        array.append(record.toJson());
    // QSaveFile puts the new content in place only on commit, so a crash halfway leaves the
    // previous list whole.
    QSaveFile file(m_options.childrenFile);
    // A failure here is logged and no more: the child goes on running without its record on disk.
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcProxy) << "could not write" << m_options.childrenFile << ":" << file.errorString();
        return;
    }
    // Set before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(json::writeCompact(array).value_or("[]"));
    if (!file.commit())
        qCWarning(lcProxy) << "could not write" << m_options.childrenFile << ":" << file.errorString();
}

// Looks the offered name up among the current entries, so a tool of a disabled server is unknown
// here. The tool itself is called only from the run step.
QCoro::Task<Prepared> ProxyPlug::prepare(QString tool, QJsonObject arguments, MCPClient caller)
{
    Q_UNUSED(caller);
    std::optional<Entry> found;
    for (Entry& entry : entries()) {
        if (entry.spec.name == tool) {
            found = std::move(entry);
            break;
        }
    }
    if (!found)
        throw ToolError::notFound(unknownToolText(tool));
    const ProxyServer server = found->server;
    const QString childName = found->childName;

    Risk risk = Risk::Write;
    QString reason = QStringLiteral("May change something");
    // The order decides when a child sets both hints: with trust the result is Read, without trust
    // the first test fails and it is Destructive. With neither hint it stays Write.
    if (found->readOnlyHint && server.trustReadOnlyHints) {
        risk = Risk::Read;
        reason = QStringLiteral("The server marks this as read-only (you trust its labels)");
    } else if (found->destructiveHint) {
        risk = Risk::Destructive;
        reason = QStringLiteral("The server marks this as destructive");
    }

    // The client may be retired and deleted between now and the run step; the QPointer then reads
    // as null.
    QPointer<MCPChildClient> client = co_await this->client(server);
    QPointer<ProxyPlug> self(this);

    Prepared prepared;
    prepared.title = server.name + QStringLiteral(": ") + childName;
    prepared.input = QString::fromUtf8(json::writePretty(arguments).value_or("{}"));
    prepared.risk = risk;
    prepared.reason = reason;
    prepared.tier = server.tier;
    prepared.targetName = server.name;
    prepared.preview = [summary = server.name + QStringLiteral(" \u00b7 ") + childName]()
        -> QCoro::Task<std::optional<ApprovalPreview>> {
        ApprovalPreview preview;
        preview.summary = summary;
        preview.note = QStringLiteral("Changes made by other servers can't be undone by Tandemark.");
        co_return preview;
    };
    // An empty optional is unequal to any server, so the one comparison with enabledServer()
    // covers switched off, removed and edited. The captures live in the closure, not in the
    // coroutine's frame, so `prepared.run` must stay alive until its task has finished.
    prepared.run = [self, client, server, childName, arguments](ToolContext) -> QCoro::Task<RunOutput> {
        // A server switched off, removed or edited since the call was prepared gets nothing.
        if (!self || !client || client->isStopped() || self->enabledServer(server.id) != server)
            throw ToolError::failed(switchedOffText(server.name));
        QJsonObject result;
        try {
            result = co_await client->callTool(childName, arguments);
        } catch (const ToolError& error) {
            if (!self)
                throw;
            throw ToolError::failed(self->masked(server.id, error.description()));
        }
        if (!self)
            throw ToolError::failed(switchedOffText(server.name));

        MCPToolResult reply;
        QStringList texts;
        const QJsonValue content = result.value(QStringLiteral("content"));
        const QJsonArray items = content.toArray();
        // One item that is not an object sets the whole content aside, and the reply becomes "(no
        // text)" without images. An empty array passes the test but gives the same reply.
        const bool objects = content.isArray()
            && std::all_of(items.begin(), items.end(), [](const QJsonValue& item) { return item.isObject(); });
        if (objects) {
            for (const QJsonValue& value : items) {
                const QJsonObject item = value.toObject();
                // Any item with a string "text" counts, whatever its type. Two items "a" and "b"
                // become two lines.
                if (item.value(QStringLiteral("text")).isString())
                    texts.append(item.value(QStringLiteral("text")).toString());
                if (item.value(QStringLiteral("type")) == QLatin1String("image") && item.value(QStringLiteral("data")).isString()) {
                    const QJsonValue mime = item.value(QStringLiteral("mimeType"));
                    reply.images.append({mime.isString() ? mime.toString() : QStringLiteral("image/png"),
                                         item.value(QStringLiteral("data")).toString()});
                }
            }
        }
        // Masked after joining, so a value with a line break that is spread over two items is
        // still matched.
        reply.text = self->masked(server.id, texts.join(QLatin1Char('\n')));
        if (reply.text.isEmpty())
            reply.text = QStringLiteral("(no text)");
        const QJsonValue structured = result.value(QStringLiteral("structuredContent"));
        if (structured.isObject())
            reply.structured = self->maskedValue(server.id, structured).toObject();
        const QJsonValue isError = result.value(QStringLiteral("isError"));
        // A failure reported by the child this way is not thrown; it comes back as a normal reply
        // with the flag set.
        reply.isError = isError.isBool() && isError.toBool();
        co_return RunOutput{reply, std::nullopt};
    };
    co_return prepared;
}

QCoro::Task<> ProxyPlug::restart()
{
    QPointer<ProxyPlug> self(this);
    // If two more calls arrive during a run, both set the same flag, one further run serves them,
    // and all are released by the same resynced signal.
    if (m_resyncing) {
        // One re-sync at a time; what is asked meanwhile coalesces into one more run.
        m_again = true;
        co_await qCoro(this, &ProxyPlug::resynced);
        co_return;
    }
    m_resyncing = true;
    do {
        // Cleared before the run, so that a request made during it is still seen by the loop's
        // condition.
        m_again = false;
        co_await resyncOnce();
        if (!self)
            co_return;
    } while (m_again && !m_closed);
    // Cleared before the signal, so that a caller it wakes can begin a re-sync of its own.
    m_resyncing = false;
    Q_EMIT resynced();
}

// Lists the enabled servers one after another, then drops what belongs to servers no longer
// enabled. One that fails keeps its last good list and gets an entry in m_errors, and the rest are
// still asked.
QCoro::Task<> ProxyPlug::resyncOnce()
{
    QPointer<ProxyPlug> self(this);
    const QList<ProxyServer> servers = store().proxyServers();
    for (const ProxyServer& server : servers) {
        if (!server.enabled)
            continue;
        if (m_closed)
            co_return;
        try {
            MCPChildClient* client = co_await this->client(server);
            const QList<QJsonObject> tools = co_await client->listTools();
            if (!self || m_closed)
                co_return;
            m_cached.insert(server.id, tools);
            Q_EMIT cachedChanged();
            if (m_errors.remove(server.id) > 0)
                Q_EMIT errorsChanged();
        } catch (const ToolError& error) {
            if (!self || m_closed)
                co_return;
            m_errors.insert(server.id, masked(server.id, error.description()));
            Q_EMIT errorsChanged();
        }
    }
    // The keys are copied because take() changes the hash. enabledServer() reads the store anew,
    // so a server switched off during the waits above is dropped too.
    const QList<QUuid> ids = m_clients.keys();
    bool dropped = false;
    for (const QUuid& id : ids) {
        if (enabledServer(id))
            continue;
        if (MCPChildClient* client = m_clients.take(id))
            retire(client);
        m_secrets.remove(id);
        // remove() must stand first: with `dropped` on the left, the second and later lists would
        // never be removed.
        dropped = m_cached.remove(id) > 0 || dropped;
    }
    if (dropped)
        Q_EMIT cachedChanged();
}

QCoro::Task<> ProxyPlug::restartServer(QUuid id)
{
    QPointer<ProxyPlug> self(this);
    // Taken out at once, so that the re-sync makes a new client with a newly resolved environment.
    // m_cached stays, so the server's tools remain listed meanwhile.
    QPointer<MCPChildClient> old = m_clients.take(id);
    m_secrets.remove(id);
    if (old) {
        retire(old);
        // The old group ends before the new child starts: two of one server never run at once.
        // Awaited on the plug: QCoro delivers signals queued, and the client is gone by then.
        while (self && old && old->groupAlive())
            co_await qCoro(this, &ProxyPlug::childRetired);
    }
    if (!self)
        co_return;
    // This lists every enabled server again, not just this one; the others keep their existing
    // clients.
    co_await restart();
}

// Returns without waiting for the groups to end. m_closed is never cleared, so a re-sync under way
// stops before it asks another server.
void ProxyPlug::stopAll()
{
    m_closed = true;
    const QList<MCPChildClient*> clients = m_clients.values();
    m_clients.clear();
    for (MCPChildClient* client : clients)
        retire(client);
}

QCoro::Task<> ProxyPlug::shutdown()
{
    QPointer<ProxyPlug> self(this);
    // Clients made after an earlier stopAll() are retired here as well.
    if (!m_closed || !m_clients.isEmpty())
        stopAll();
    // Tested before waiting, since allChildrenEnded comes only when a retiring client's group
    // ends; with none left, the wait would not finish.
    while (self && !m_retiring.isEmpty())
        co_await qCoro(this, &ProxyPlug::allChildrenEnded);
}

} // namespace tmk
