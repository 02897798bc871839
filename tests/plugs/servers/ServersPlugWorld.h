/*
 * Drives a ServersPlug through whole calls: prepare, a snapshot when the call is a change, then
 * the run, each waited for to its end. The guard and the condenser go in through the plug's
 * options, so their refusals and marked text can be seen in what a call returns or throws. Live
 * frames go to a shared fake that writes into the call log, and framesOfEvent() picks out those of
 * the fixture's event id. The plug uses the base fixture's store, so it is built after the base is
 * set up and dropped before the base is torn down.
 */
#pragma once

// The servers plug on real daemons, with a guard that admits one temporary folder and a
// condenser that marks what it was given.
#include "SshWorld.h"

#include "plugs/servers/ServersPlug.h"
#include "plugs/servers/TunnelManager.h"
#include "support/HubFakes.h"
#include "tools/ActivityFrames.h"

#include <QDir>
#include <QFileInfo>

namespace tmk::test {

class FolderGuard final : public FilePathGuard {
public:
    // The folder is kept with its links resolved, because check() compares it with resolved paths.
    explicit FolderGuard(QString folder) : m_folder(QFileInfo(folder).canonicalFilePath()) {}
    QString check(const QString& path, const Store&) const override
    {
        if (!QDir::isAbsolutePath(path))
            throw ToolError::invalid(QStringLiteral("%1 is not a full path.").arg(path));
        const QFileInfo info(path);
        // A file that does not exist yet has no canonical path, so its parent is resolved and the
        // name put back: "new.txt" in a linked folder becomes the real folder plus "/new.txt". If
        // the parent is missing too, just "/new.txt" is left.
        const QString resolved = info.exists() ? info.canonicalFilePath()
                                               : QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
        // The slash keeps a sibling out: "/tmp/ab" begins with "/tmp/a" but not with "/tmp/a/".
        // The folder itself is admitted by the second comparison.
        if (!resolved.startsWith(m_folder + QLatin1Char('/')) && resolved != m_folder)
            throw ToolError::refused(QStringLiteral("%1 is outside the allowed folders.").arg(path));
        // The resolved name is tested, so a link with another name that leads to such a file is
        // refused as well.
        if (QFileInfo(resolved).fileName() == QLatin1String(".env"))
            throw ToolError::refused(QStringLiteral("%1 is a secrets file.").arg(path));
        return resolved;
    }

private:
    QString m_folder;
};

class MarkingCondenser final : public OutputCondenser {
public:
    QCoro::Task<QString> condense(QString text, QString question) override
    {
        // The length and the question show what was handed over: five characters and "why" give
        // "[condensed 5 for why]".
        co_return QStringLiteral("[condensed %1 for %2]").arg(text.size()).arg(question);
    }
};

class ServersPlugWorld : public SshWorld {
protected:
    void SetUp() override
    {
        SshWorld::SetUp();
        ActivityFrames::setShared(&frames);
        plug = std::make_unique<ServersPlug>(*store, ServersPlug::Options{std::make_shared<FolderGuard>(local.path()), std::make_shared<MarkingCondenser>()});
    }
    void TearDown() override
    {
        plug.reset();
        ActivityFrames::setShared(nullptr);
        SshWorld::TearDown();
    }

    Prepared prepare(const QString& tool, const QJsonObject& args) { return waitForTask(plug->prepare(tool, args, MCPClient{})); }
    // As the hub runs a call: the snapshot just before the run for a change, then the run.
    RunOutput call(const QString& tool, const QJsonObject& args)
    {
        const Prepared p = prepare(tool, args);
        ToolContext context;
        context.eventID = eventID;
        // The snapshot must be taken before the run, while the old state still exists, and it
        // reaches the run through the context.
        if (p.risk != Risk::Read && p.snapshot)
            context.undo = waitForTask(p.snapshot());
        return waitForTask(p.run(context));
    }
    QString failure(const QString& tool, const QJsonObject& args)
    {
        try {
            call(tool, args);
        } catch (const ToolError& e) {
            return e.description();
        }
        return QStringLiteral("no error");
    }
    QStringList framesOfEvent()
    {
        // Lets queued events run first, so that frames still waiting for delivery are in the log
        // before it is read.
        QCoreApplication::processEvents();
        QStringList out;
        const QString prefix = QStringLiteral("appendFrame ") + eventID.toString(QUuid::WithoutBraces) + QLatin1Char(' ');
        for (const QString& text : log.texts()) {
            if (text.startsWith(prefix))
                out << text.mid(prefix.size());
        }
        return out;
    }

    QTemporaryDir remote; // the daemon runs on this machine: its files are ours to check
    QTemporaryDir local;
    CallLog log;
    // Holds a reference to the log, so it has to be declared after it.
    FakeActivityFrames frames{log};
    QUuid eventID = QUuid::createUuid();
    std::unique_ptr<ServersPlug> plug;
};

} // namespace tmk::test
