#pragma once

#include "plugs/content/ChildProcessGroup.h"
#include "plugs/content/MCPChildClient.h"
#include "state/ProxyServer.h"
#include "tools/Plug.h"
#include "tools/ProxyControl.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

class Store;

// The plug "proxy": the tools of the user's other MCP servers, run as children, offered under
// "<server prefix>__<tool>". Each call passes the same gate, policy, approval and record as the
// app's own tools; the child's hints count only when the user trusts that server. Vault secrets
// reach the child's environment and nowhere else: child text passed on has them masked.
// Main thread.
class ProxyPlug : public QObject, public Plug, public ProxyControl {
    Q_OBJECT
public:
    struct Options {
        Store* store = nullptr;             // null: Store::shared()
        MCPChildClient::Options client;     // the three time-outs
        QString childrenFile;               // empty: <runtime folder>/proxy-children.json
    };

    // Resolved vault values this long or longer are masked in child text.
    static constexpr qsizetype minMaskedLength = 8;
    static inline const QString mask = QStringLiteral("\u2022\u2022\u2022");

    explicit ProxyPlug(Options options, QObject* parent = nullptr);
    ~ProxyPlug() override;

    QString id() const override { return QStringLiteral("proxy"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<> shutdown() override;

    QCoro::Task<> restart() override;
    QCoro::Task<> restartServer(QUuid id) override;
    void stopAll() override;

    // The last good tool list of each server, as the child sent it.
    const QMap<QUuid, QList<QJsonObject>>& cached() const { return m_cached; }
    // The last failed listing of each server.
    const QMap<QUuid, QString>& errors() const { return m_errors; }

    // The server's client, made (environment resolved) when missing. Throws ToolError.
    QCoro::Task<MCPChildClient*> client(ProxyServer server);
    // The child's environment with "vault:<name>" values resolved; a value naming no item, with
    // no secret or with one that is not UTF-8 is left out. Throws ToolError on a keyring error.
    // `secrets` receives the resolved values.
    QCoro::Task<QMap<QString, QString>> childEnvironment(ProxyServer server, QStringList* secrets = nullptr);

    // One ToolSpec from one child tool object; none without a string "name".
    static std::optional<ToolSpec> toolSpec(const QJsonObject& tool, const ProxyServer& server);

    // "Unknown tool <name>."
    static QString unknownToolText(const QString& name);

Q_SIGNALS:
    void cachedChanged();
    void errorsChanged();
    // A stopped server's child group has ended.
    void childRetired();
    // No child group of this plug is left.
    void allChildrenEnded();
    // A re-sync, and any asked for while it ran, has finished.
    void resynced();

private:
    struct Entry;

    Store& store() const;
    QList<Entry> entries() const;
    std::optional<ProxyServer> enabledServer(const QUuid& id) const;
    QString masked(const QUuid& server, QString text) const;
    QJsonValue maskedValue(const QUuid& server, const QJsonValue& value) const;
    void retire(MCPChildClient* client);
    void noteGroup(const ChildProcessGroup::Record& record, bool running);
    void writeChildrenFile();
    QCoro::Task<> resyncOnce();

    Options m_options;
    QHash<QUuid, MCPChildClient*> m_clients;
    QHash<QUuid, QStringList> m_secrets;       // resolved vault values, by server
    QSet<MCPChildClient*> m_retiring;          // stopped, their groups still ending
    QMap<QUuid, QList<QJsonObject>> m_cached;
    QMap<QUuid, QString> m_errors;
    QList<ChildProcessGroup::Record> m_running; // groups that must not outlive a crash
    bool m_resyncing = false;
    bool m_again = false;
    bool m_closed = false;
};

} // namespace tmk
