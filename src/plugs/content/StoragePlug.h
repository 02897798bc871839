#pragma once

#include "plugs/content/HttpTransport.h"
#include "plugs/content/S3Client.h"
#include "tools/Plug.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tmk {

class Store;

// The plug "storage": list, read, write and delete text objects in the user's S3-compatible
// stores. Each network step makes its client afresh from the saved connection; a write or
// delete first copies the object for undo when it is small enough. Main thread.
class StoragePlug final : public Plug {
public:
    struct Options {
        HttpTransport::Options transport;
        std::function<QDateTime()> now; // empty: the system clock (request signing)
    };

    static constexpr qint64 readCap = 500000;        // bytes of an object s3_get returns
    static constexpr qint64 previewCap = 200000;     // bytes or characters of each preview side
    static constexpr qint64 snapshotCap = 20000000;  // objects this big or bigger keep no copy
    static inline const QString cutNote = QStringLiteral("\n\u2026(cut at 500 KB)");
    static inline const QString folderSign = QStringLiteral("\U0001F4C1");
    static inline const QString defaultContentType = QStringLiteral("text/plain; charset=utf-8");
    static inline const QString damagedText = QStringLiteral("Undo point is damaged.");
    // "The storage connection <name> no longer exists."
    static QString goneText(const QString& name);

    explicit StoragePlug(Store& store, Options options = {});
    ~StoragePlug() override;

    QString id() const override { return QStringLiteral("storage"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<QString> undo(UndoRecord record) override;

private:
    QCoro::Task<S3Client> client(Connection connection) const;
    QCoro::Task<std::optional<UndoRecord>> snapshot(Connection connection, QString bucket, QString key) const;
    QCoro::Task<ApprovalPreview> changePreview(Connection connection, QString bucket, QString key, bool isDelete,
                                               QString content) const;

    Store& m_store;
    Options m_options;
    std::unique_ptr<HttpTransport> m_transport;
};

} // namespace tmk
