#pragma once

#include "platform/Result.h"
#include "plugs/content/FileSearch.h"
#include "tools/OutputCondenser.h"
#include "tools/Plug.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace tmk {

class Store;

// The plug "files": find, list, read, write, move and trash files in the folders the user allows
// on this computer. Every path passes the local path guard when the call is prepared and again
// when it runs (and when it is undone), so a link swapped in while the call waited reaches
// nothing. The file system is touched on worker threads only. Keeps no state between calls.
// Main thread.
class FilesPlug final : public Plug {
public:
    struct Options {
        Store* store = nullptr;                        // null: Store::shared()
        std::shared_ptr<OutputCondenser> condenser;    // null: returns texts unchanged
        // Reads the old bytes for an undo point; empty: the file itself.
        std::function<Result<QByteArray>(const QString&)> snapshotReader;
        QString catdoc;                                // the .doc reader; empty: /usr/bin/catdoc
        FileSearch::Options search;
    };

    explicit FilesPlug(Options options);

    QString id() const override { return QStringLiteral("files"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    QCoro::Task<QString> undo(UndoRecord record) override;

    // The text of one file by its kind; throws ToolError. Reads on a worker; main thread.
    static QCoro::Task<QString> extractText(QString path, QString catdoc = {});
    // The text cut to maxChars characters, marked at the end.
    static QString cut(const QString& text, qint64 maxChars);

    static constexpr qint64 maxUndoBytes = 20'000'000;
    static constexpr qint64 maxTextBytes = 100'000'000;   // of a plain text file: no cut needs more
    static constexpr qsizetype previewCharacters = 200'000;
    static QString connectionName() { return QStringLiteral("This computer"); }
    static QString trashUndoText() { return QStringLiteral("The file is in the Trash; put it back from the file manager."); }
    static QString changedText(const QString& path);

private:
    Store& store() const;
    QCoro::Task<QString> guard(QString path) const;
    QCoro::Task<> recheck(QString given, QString resolved) const;

    QCoro::Task<Prepared> prepareSearch(QJsonObject arguments);
    QCoro::Task<Prepared> prepareList(QJsonObject arguments);
    QCoro::Task<Prepared> prepareRead(QJsonObject arguments);
    QCoro::Task<Prepared> prepareWrite(QJsonObject arguments);
    QCoro::Task<Prepared> prepareMove(QJsonObject arguments);
    QCoro::Task<Prepared> prepareTrash(QJsonObject arguments);

    Options m_options;
};

} // namespace tmk
