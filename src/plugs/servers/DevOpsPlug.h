#pragma once

#include "tools/Plug.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tmk {

class Store;

Q_DECLARE_LOGGING_CATEGORY(lcDevOps)

// docker and kubectl on this computer or on a saved SSH server, judged like any shell command,
// and the Cloudflare, GitHub and GitLab REST interfaces with the user's token from the vault,
// which the AI app never sees. Keeps nothing between calls. Main thread.
class DevOpsPlug final : public Plug {
public:
    struct Options {
        // Where docker and kubectl are looked for on this computer, in order; none: the
        // standard folders (defaultProgramFolders).
        std::optional<QStringList> programFolders;
        QString cloudflareBase = QStringLiteral("https://api.cloudflare.com/client/v4");
        QString githubBase = QStringLiteral("https://api.github.com");
        QString gitlabBase = QStringLiteral("https://gitlab.com"); // "/api/v4" is added
        double commandTimeout = 300; // seconds
        double apiTimeout = 60;      // seconds of silence before an API request fails
    };

    static constexpr qint64 outputCap = 2'000'000;
    static constexpr qsizetype commandTail = 30'000;
    static constexpr qsizetype replyLimit = 60'000;

    explicit DevOpsPlug(Store& store);
    DevOpsPlug(Store& store, Options options);
    ~DevOpsPlug() override;

    QString id() const override { return QStringLiteral("devops"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;

    // /usr/local/bin, /usr/bin, /bin, /snap/bin and ~/.local/bin.
    static QStringList defaultProgramFolders();

    // What an API call sends, without its token.
    struct ApiCall {
        QString service; // "GitHub"
        QString method;  // upper case, letters only
        QString url;     // base and path
        QByteArray body; // JSON text, or empty for none
        bool gitlab = false;
    };

    // The reply as the AI app reads it: "HTTP <status>", then the body, pretty when it is JSON.
    static MCPToolResult apiResult(int status, const QByteArray& body);

private:
    QCoro::Task<Prepared> prepareCommand(QString tool, QJsonObject arguments);
    QCoro::Task<Prepared> prepareApi(QString tool, QJsonObject arguments);
    // The token of a vault purpose; throws the refusal when there is none.
    QCoro::Task<QString> token(QString purpose, QString* notes);
    QString gitlabBase(const QString& notes) const;

    Store& m_store;
    Options m_options;
    // Shared with running requests, which may outlive the plug.
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace tmk
