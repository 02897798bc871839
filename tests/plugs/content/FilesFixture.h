/*
 * Runs file tool calls against real files under HOME and reports each outcome as plain values. A
 * test lays out files with the path helpers, then sends a tool name and arguments through prepare,
 * an optional snapshot and run, and may pass the resulting record to undo. Failures thrown as
 * ToolError come back as text, so tests compare strings instead of catching. The plug is built on
 * first use and keeps a raw pointer to the base fixture's store, so it must go before that store
 * does.
 */
#pragma once

// A Store whose allowed folder is ~/Documents in the test's private HOME, trees made there, and
// the files plug over them. HOME is emptied after every test.
#include "plugs/content/ChildFixture.h"
#include "plugs/content/FilesPlug.h"
#include "state/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

// Lets GoogleTest print a QString as readable text. It sits in the global namespace because lookup
// by argument type searches the namespace of QString.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tmk::test {

class FilesFixture : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        open();
        home = QDir::homePath();
        QDir().mkpath(docs());
        store->setAllowedFolders({docs()});
    }
    // The plug goes first because it points into the store. HOME is then deleted with everything
    // in it, so it must name a private folder before these tests run.
    void TearDown() override
    {
        plug.reset();
        StoreFixture::TearDown();
        QDir(home).removeRecursively();
        QDir().mkpath(home);
    }

    QString docs() const { return home + QStringLiteral("/Documents"); }
    QString at(const QString& relative) const { return home + QLatin1Char('/') + relative; }

    void write(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }
    // The marker keeps a missing file apart from an empty one.
    QByteArray read(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The target is stored as given and need not exist, so dangling links can be made too.
    void link(const QString& target, const QString& at) const
    {
        QDir().mkpath(QFileInfo(at).path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
    }
    // lstat looks at the link itself, so a dangling link counts as existing.
    static bool exists(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    // Replaces any earlier plug, which ends references to it. The store in the options is
    // overwritten with the fixture's own.
    FilesPlug& makePlug(FilesPlug::Options options = {})
    {
        options.store = store.get();
        plug = std::make_unique<FilesPlug>(std::move(options));
        return *plug;
    }
    // Builds a plug with default options on first use; a test that wants others calls makePlug
    // first.
    FilesPlug& files()
    {
        if (!plug)
            makePlug();
        return *plug;
    }
    Outcome<Prepared> prepare(const QString& tool, const QJsonObject& arguments)
    {
        return await(files().prepare(tool, arguments, MCPClient{}));
    }
    // Prepares, snapshots (for changes) and runs one call: the reply, or "prepare: "/"run: " and
    // the failure's text.
    struct Call {
        MCPToolResult result;
        std::optional<UndoRecord> undo;
        QString snapshotError;
    };
    Call call(const QString& tool, const QJsonObject& arguments)
    {
        auto prepared = prepare(tool, arguments);
        if (!prepared.value)
            return {MCPToolResult::error("prepare: " + prepared.error), std::nullopt, {}};
        return runPrepared(*prepared.value);
    }
    // The snapshot comes before the run, while the old state is still on disk. If it fails, the
    // text is kept and the run goes ahead with no undo in its context. The undo returned is the
    // one the run reports, not the snapshot.
    Call runPrepared(Prepared& prepared)
    {
        Call c;
        ToolContext context;
        if (prepared.snapshot) {
            auto snap = await(prepared.snapshot());
            if (snap.value)
                context.undo = *snap.value;
            else
                c.snapshotError = snap.error;
        }
        auto output = await(prepared.run(context));
        if (!output.value) {
            c.result = MCPToolResult::error("run: " + output.error);
            return c;
        }
        c.result = output.value->result;
        c.undo = output.value->undo;
        return c;
    }
    QString text(const QString& tool, const QJsonObject& arguments) { return call(tool, arguments).result.text; }
    // The undo's sentence, or "undo: " and the failure's text.
    QString undo(const UndoRecord& record)
    {
        auto outcome = await(files().undo(record));
        return outcome.value ? *outcome.value : "undo: " + outcome.error;
    }

    QString home;
    std::unique_ptr<FilesPlug> plug;
};

} // namespace tmk::test
