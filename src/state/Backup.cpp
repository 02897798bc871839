/*
 * Builds a backup from the store, writes it to a file the user picks, and merges such a file into
 * a store. Export goes from makeBackup through toJson to an atomic save. Import reads the file up
 * to a size limit, parses it whole before it touches the store, then adds what the store lacks in
 * one batched change. What the store already holds under the same id stays as it is, apart from
 * deleted connections. The counts and names gathered on the way become the text shown to the user.
 */
#include "state/Backup.h"

#include "platform/AppInfo.h"
#include "platform/FileChooser.h"
#include "platform/Json.h"
#include "platform/RegularFile.h"
#include "state/OutsideRecord.h"
#include "state/RecordList.h"
#include "state/RecordReader.h"
#include "state/SharedJSON.h"
#include "state/Store.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>

namespace tmk::Support {

namespace {

Q_LOGGING_CATEGORY(lcBackup, "tmk.backup")

template <typename T>
void records(RecordReader& reader, const char* key, QList<T>& out)
{
    // Stops the later lists from being decoded once any key has failed, since the whole backup is
    // refused anyway.
    if (!reader.ok())
        return;
    // Returning false from the callback marks the element as bad after its error was recorded. The
    // result is then read as a state: 0 for an absent key, negative for a value that is no list.
    const int found = reader.elements(key, [&](const RecordSource& element) {
        Result<T> record = T::fromSource(element);
        if (!record) {
            reader.fail(key, record.error());
            return false;
        }
        out.append(std::move(record.value()));
        return true;
    });
    if (found == 0)
        reader.fail(key, "is missing");
    else if (found < 0)
        reader.fail(key, "is not a list");
}

// Our own encoder's bytes read in place; anything the quick reader does not take goes the long
// way, with the same outcome.
Result<Backup> readBackup(const QByteArray& bytes)
{
    // The tape must outlive the RecordSource built on it, which holds for the whole call to
    // fromSource. A root that is not an object is refused here without trying the slower decoder.
    if (const std::optional<json::Tape> tape = json::Tape::read(bytes)) {
        if (tape->type(json::Tape::root) != json::Tape::Type::Object)
            return fail(notABackupText());
        return Backup::fromSource(RecordSource(*tape, json::Tape::root));
    }
    Result<QJsonValue> decoded = sharedJSON::decode(bytes);
    if (!decoded || !decoded->isObject())
        return fail(notABackupText());
    return Backup::fromJson(decoded->toObject());
}

QString jsonFilter()
{
    return QStringLiteral("JSON (*.json)");
}

QString plural(qsizetype n, const QString& word)
{
    // Only 1 is singular, so 0 gives "connections". The s goes at the very end, so a phrase passed
    // in must end with its noun.
    return n == 1 ? word : word + QLatin1Char('s');
}

// Upserts the records in order, ending as upserting each in turn would (stamps, replacing the
// first record of an id, appending the rest), with one walk of the held list instead of one per
// record. The first goes through `upsert` itself, which marks the change for the batch's save.
template <typename T>
void upsertAll(Store& store, QList<T> records, void (Store::*upsert)(T), const QList<T>& (Store::*all)() const,
               void (Store::*setAll)(QList<T>))
{
    // takeFirst needs a non-empty list. With nothing to add, the store is left untouched and no
    // change is marked.
    if (records.isEmpty())
        return;
    (store.*upsert)(records.takeFirst());
    if (records.isEmpty())
        return;
    // Fetched after the first upsert, so the list and the index below already contain that record.
    QList<T> list = (store.*all)();
    QHash<QUuid, qsizetype> at;
    at.reserve(list.size() + records.size());
    // With ids A, B, A the loop stores A at 2, B at 1, then overwrites A with 0.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        at.insert(list[i].id, i); // from the end, so an id held twice maps to its first
    list.reserve(list.size() + records.size());
    for (T& record : records) {
        record.updatedAt = store.now();
        const auto found = at.constFind(record.id);
        if (found != at.cend()) {
            list[*found] = std::move(record);
        } else {
            // The size before the append is the position the record is about to take, and its id
            // must be read before the move. A later record with the same id then replaces this one
            // instead of being appended.
            at.insert(record.id, list.size());
            list.append(std::move(record));
        }
    }
    (store.*setAll)(std::move(list));
}

} // namespace

QString notABackupText()
{
    return QStringLiteral("That file isn't a Tandemark backup.");
}

QString exportPanelMessage()
{
    return QStringLiteral("Connections, rules and settings are saved. Passwords and keys stay in your keyring and are not in this file.");
}

QString proposedBackupName(const QDateTime& now)
{
    // The day is the UTC one: at 23:30 in a zone five hours behind UTC, the name carries the next
    // day's date.
    return QStringLiteral("Tandemark Backup ") + now.toUTC().date().toString(Qt::ISODate) + QStringLiteral(".json");
}

QJsonObject Backup::toJson() const
{
    return QJsonObject{
        {QStringLiteral("app"), app},
        {QStringLiteral("version"), version},
        {QStringLiteral("exportedAt"), json::formatDate(exportedAt)},
        {QStringLiteral("connections"), arrayOf(connections)},
        {QStringLiteral("rules"), arrayOf(rules)},
        {QStringLiteral("vaultNames"), arrayOf(vaultNames)},
        {QStringLiteral("allowedFolders"), QJsonArray::fromStringList(allowedFolders)},
        {QStringLiteral("proxyServers"), arrayOf(proxyServers)},
    };
}

// Shares fromSource with the quick reader, so both ways into a backup apply the same checks.
Result<Backup> Backup::fromJson(const QJsonObject& object)
{
    return fromSource(RecordSource(object));
}

Result<Backup> Backup::fromSource(const RecordSource& source)
{
    RecordReader reader(source, QStringLiteral("backup"));
    Backup backup;
    // These keys are checked up front because the reader's own calls accept an absent key and keep
    // the default. The lists of records need no entry here: the records helper reports a missing
    // one itself.
    for (const char* key : {"app", "version", "exportedAt", "allowedFolders"})
        if (!reader.has(key))
            reader.fail(key, "is missing");
    reader.text("app", backup.app);
    reader.text("version", backup.version);
    reader.date("exportedAt", backup.exportedAt);
    records(reader, "connections", backup.connections);
    records(reader, "rules", backup.rules);
    records(reader, "vaultNames", backup.vaultNames);
    reader.textList("allowedFolders", backup.allowedFolders);
    records(reader, "proxyServers", backup.proxyServers);
    return reader.finish(std::move(backup));
}

Backup makeBackup(const Store& store)
{
    Backup backup;
    backup.app = QStringLiteral("Tandemark");
    backup.version = appVersion();
    backup.exportedAt = store.now();
    backup.connections = store.connections();
    backup.rules = store.rules();
    backup.vaultNames = store.vaultItems();
    backup.allowedFolders = store.allowedFolders();
    // Each server is taken by value, so stripping its environment leaves the store's own entry
    // whole.
    for (ProxyServer server : store.proxyServers()) {
        // Plain values are often tokens; only references to vault items by name travel.
        for (auto it = server.env.begin(); it != server.env.end();) {
            // An env of A = "vault:db" and B = "abc" keeps only A. erase returns the next
            // position, so the iterator is advanced by hand only when an entry stays.
            if (it.value().startsWith(QLatin1String("vault:")))
                ++it;
            else
                it = server.env.erase(it);
        }
        backup.proxyServers.append(std::move(server));
    }
    return backup;
}

// The store is held by reference across the wait for the dialog, so it must outlive this task. A
// cancelled dialog ends it without a message.
QCoro::Task<> exportBackup(Store& store)
{
    FileChooser::Save request;
    request.proposedName = proposedBackupName(store.now());
    request.message = exportPanelMessage();
    request.nameFilters = QStringList{jsonFilter()};
    const std::shared_ptr<FileChooser> chooser = FileChooser::current();
    const std::optional<QString> path = co_await chooser->chooseSave(request);
    if (!path || path->isEmpty())
        co_return;
    // The backup is made after the dialog closes, so it holds the store as it is at that moment,
    // not as it was when the dialog opened.
    const std::optional<QByteArray> bytes = sharedJSON::encode(makeBackup(store).toJson());
    if (!bytes)
        co_return;
    // QSaveFile writes to a temporary file and puts it in place on commit, so an existing backup
    // survives a failed write.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcBackup) << "Could not write the backup";
        co_return;
    }
    // The file names hosts and users: owner only, before it takes its place.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(*bytes);
    // commit also fails when an earlier write did, which is why the result of write is not looked
    // at.
    if (!file.commit())
        qCWarning(lcBackup) << "Could not write the backup";
}

// No value means that the user cancelled; otherwise the text tells the outcome, a refused file
// included.
QCoro::Task<std::optional<QString>> importBackup(Store& store)
{
    const std::shared_ptr<FileChooser> chooser = FileChooser::current();
    FileChooser::Open request;
    request.nameFilters = QStringList{jsonFilter()};
    const std::optional<QString> path = co_await chooser->chooseOpen(request);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return importBackupFile(store, *path);
}

QString importBackupFile(Store& store, const QString& path)
{
    // An unreadable file, one that read refuses under the limit and one that does not parse all
    // give the same sentence, and the store has not been touched by then.
    Result<QByteArray> bytes = RegularFile::read(path, backupSizeLimit);
    if (!bytes)
        return notABackupText();
    Result<Backup> parsed = readBackup(bytes.value());
    if (!parsed)
        return notABackupText();
    const Backup& backup = parsed.value();

    // These live outside the batch because the change fills them and the report below reads them.
    int connections = 0;
    int rules = 0;
    int allowRules = 0;
    int vault = 0;
    QStringList folders;
    QStringList servers;
    QStringList optionLike;
    QStringList notAbsolute;

    // One write of the state file and one push for the whole import.
    store.changeTogether([&] {
        // The ids a lookup would find, kept up to date as records are added, so the import is
        // one walk of each list.
        QSet<QUuid> liveConnections;
        // Deleted connections are left out, so one that was deleted here can come back from the
        // backup: upsertAll finds its id in the full list and replaces the deleted record.
        for (const Connection& c : store.allConnections())
            if (!c.deleted)
                liveConnections.insert(c.id);
        QList<Connection> addedConnections;
        for (const Connection& c : backup.connections) {
            if (liveConnections.contains(c.id))
                continue;
            // Tested before the id is noted as live, so a skipped connection does not block a
            // later entry with the same id.
            if (!optionLikeField(c).isEmpty()) {
                optionLike << QLatin1Char('"') + c.name + QLatin1Char('"');
                continue;
            }
            addedConnections.append(c);
            if (!c.deleted)
                liveConnections.insert(c.id);
            ++connections;
        }
        // The ids were checked against live connections only, while the merge works on
        // allConnections, deleted ones included; this avoids a second record under one id.
        upsertAll(store, std::move(addedConnections), &Store::upsertConnection, &Store::allConnections,
                  &Store::setAllConnections);
        QSet<QUuid> ruleIDs;
        for (const SafetyRule& r : store.rules())
            ruleIDs.insert(r.id);
        QList<SafetyRule> addedRules;
        for (const SafetyRule& r : backup.rules) {
            if (ruleIDs.contains(r.id))
                continue;
            // Noting the id at once means that the first of two rules with one id in the file is
            // kept, and the second is neither added nor counted.
            ruleIDs.insert(r.id);
            addedRules.append(r);
            ++rules;
            // Counted apart because these rules loosen approval, and the report names their
            // number.
            if (r.action == RuleAction::Allow)
                ++allowRules;
        }
        upsertAll(store, std::move(addedRules), &Store::upsertRule, &Store::allRules, &Store::setAllRules);
        // A held item wins over the one in the backup, so its name and details here are not
        // overwritten.
        for (const VaultItem& item : backup.vaultNames) {
            if (store.vaultItem(std::optional<QUuid>(item.id)))
                continue;
            store.upsertVaultItem(item);
            ++vault;
        }
        QStringList allowed = store.allowedFolders();
        for (const QString& folder : backup.allowedFolders) {
            // The list grows as folders are accepted, so a folder named twice in the file is added
            // and reported once.
            if (allowed.contains(folder))
                continue;
            // A relative path would mean a different folder depending on the working directory, so
            // it is reported rather than stored.
            if (!QDir::isAbsolutePath(folder)) {
                notAbsolute << folder;
                continue;
            }
            allowed << folder;
            folders << folder;
        }
        if (!folders.isEmpty())
            store.setAllowedFolders(allowed);
        QList<ProxyServer> proxies = store.proxyServers();
        QSet<QUuid> proxyIDs;
        for (const ProxyServer& p : proxies)
            proxyIDs.insert(p.id);
        bool addedServer = false;
        // Taken by value because the switches are changed before the server is stored; the backup
        // itself stays as parsed.
        for (ProxyServer server : backup.proxyServers) {
            if (proxyIDs.contains(server.id))
                continue;
            proxyIDs.insert(server.id);
            // A mailed or downloaded file must not start programs at the next launch.
            server.enabled = false;
            server.trustReadOnlyHints = false;
            // The report shows what would run: name "files", command "tool" and arguments "-v",
            // "x" give "files (tool -v x)". It is built before the server is moved away.
            QStringList command{server.command};
            command << server.args;
            servers << server.name + QStringLiteral(" (") + command.join(QLatin1Char(' ')) + QLatin1Char(')');
            proxies.append(std::move(server));
            addedServer = true;
        }
        // Without a new server the setter is not called, so an import that adds none does not
        // rewrite the list.
        if (addedServer)
            store.setProxyServers(proxies);
    });

    QStringList lines;
    // This line comes even when nothing was added, as "Imported 0 connections", so a file that
    // parsed never yields an empty report. The lines below appear only when they have something to
    // tell.
    lines << QStringLiteral("Imported %1 %2. Passwords come from your keyring; add any that are missing on this computer.")
                 .arg(connections)
                 .arg(plural(connections, QStringLiteral("connection")));
    if (rules > 0) {
        // Three new rules, one of them allowing, read "Added 3 safety rules (1 allow rule)."; the
        // bracket is left out when none allows.
        QString line = QStringLiteral("Added %1 %2").arg(rules).arg(plural(rules, QStringLiteral("safety rule")));
        if (allowRules > 0)
            line += QStringLiteral(" (%1 %2)").arg(allowRules).arg(plural(allowRules, QStringLiteral("allow rule")));
        lines << line + QLatin1Char('.');
    }
    if (vault > 0)
        lines << QStringLiteral("Added %1 %2 without their secrets.").arg(vault).arg(plural(vault, QStringLiteral("vault record")));
    // The whole phrase goes through plural, since its noun comes last: two folders give "Added
    // allowed folders: " and the joined paths.
    if (!folders.isEmpty())
        lines << plural(folders.size(), QStringLiteral("Added allowed folder")) + QStringLiteral(": ")
                + folders.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (!servers.isEmpty())
        lines << plural(servers.size(), QStringLiteral("Added other MCP server"))
                + QStringLiteral(", switched off and not trusting read-only hints: ") + servers.join(QStringLiteral("; "))
                + QStringLiteral(". Check them before you switch them on.");
    if (!optionLike.isEmpty())
        lines << QStringLiteral("Skipped, host, user or SSH host begins with \"-\": ") + optionLike.join(QStringLiteral(", "))
                + QLatin1Char('.');
    if (!notAbsolute.isEmpty())
        lines << QStringLiteral("Skipped, not an absolute path: ") + notAbsolute.join(QStringLiteral(", ")) + QLatin1Char('.');
    return lines.join(QLatin1Char('\n'));
}

} // namespace tmk::Support
