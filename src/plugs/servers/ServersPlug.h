#pragma once

#include "platform/ProcessRunner.h"
#include "plugs/servers/SSHEndpoint.h"
#include "tools/FilePathGuard.h"
#include "tools/OutputCondenser.h"
#include "tools/Plug.h"

#include <QList>
#include <QString>

#include <memory>

namespace tmk {

class Store;

// The plug "servers": shell commands on one saved SSH server or on up to 50, text files read
// and written on a server with an undo point, and scp copies between the allowed local folders
// and a server. Keeps no state between calls. Main thread.
class ServersPlug final : public Plug {
public:
    struct Options {
        std::shared_ptr<FilePathGuard> guard;         // null: FilePathGuard::closed()
        std::shared_ptr<OutputCondenser> condenser;   // null: OutputCondenser::unchanged()
    };

    // Empties the key folder: key files left by a crash are no one's.
    ServersPlug(Store& store, Options options = {});

    QString id() const override { return QStringLiteral("servers"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<QString> undo(UndoRecord record) override;

    static constexpr qint64 singleTail = 30'000;
    static constexpr qint64 manyTail = 8000;
    static constexpr qint64 condenseAbove = 4000;
    static constexpr int maxServers = 50;
    static constexpr double transferTimeout = 600;

    // "write" or "destructive" for a remote path, and whether it is a system file.
    struct WriteRisk {
        Risk risk;
        bool systemFile;
    };
    static WriteRisk writeRisk(const QString& path);
    // "—— <name> · exit <code>"
    static QString serverHead(const QString& name, int exitCode);

private:
    QCoro::Task<Prepared> selectServers(QJsonObject arguments);
    QCoro::Task<RunOutput> runCommand(Connection server, QString command, double timeout, QString focus, ToolContext context);
    QCoro::Task<RunOutput> runOnMany(QList<Connection> servers, QString command, double timeout, ToolContext context);
    QCoro::Task<std::optional<UndoRecord>> fileSnapshot(Connection server, QString path);
    QCoro::Task<std::optional<ApprovalPreview>> writePreview(Connection server, QString path, QString content);
    QCoro::Task<RunOutput> readFile(Connection server, QString path, qint64 maxBytes);
    QCoro::Task<RunOutput> writeFile(Connection server, QString path, QString content, ToolContext context);
    QCoro::Task<RunOutput> upload(Connection server, QString localFile, QString remotePath, ToolContext context);
    QCoro::Task<RunOutput> download(Connection server, QString remotePath, QString localFile);
    QCoro::Task<SSHEndpoint> endpoint(const Connection& server);
    // After a failed change: the old file back (or the new one removed); the sentence to add.
    QCoro::Task<QString> putBack(SSHEndpoint endpoint, QString path, std::optional<UndoRecord> undo);

    Store& m_store;
    std::shared_ptr<FilePathGuard> m_guard;
    std::shared_ptr<OutputCondenser> m_condenser;
};

} // namespace tmk
