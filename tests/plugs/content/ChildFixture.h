#pragma once

// Children of the scripted test server (build/tests/mcp_child_server_driver), each with its own
// folder, log and tag, and a way to await a task that may throw: QCoro's waitFor does not come
// back from a task that throws, so the failure is caught inside a coroutine.
#include "plugs/content/MCPChildClient.h"
#include "tools/ToolError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <optional>

namespace tmk::test {

template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error; // the ToolError's text when it threw
};

template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const ToolError& error) {
        outcome.error = error.description();
    }
    co_return outcome;
}

inline QCoro::Task<QString> captureVoid(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const ToolError& error) {
        co_return error.description();
    }
    co_return QString();
}

template <typename T>
Outcome<T> await(QCoro::Task<T> task)
{
    return QCoro::waitFor(capture(std::move(task)));
}

inline QString awaitVoid(QCoro::Task<> task)
{
    return QCoro::waitFor(captureVoid(std::move(task)));
}

class ChildFixture : public ::testing::Test {
public:
    static QString driver() { return QStringLiteral(TMK_BINARY_DIR "/tests/mcp_child_server_driver"); }

    // A server that runs the driver with these arguments, logging what it receives.
    ProxyServer server(const QString& name, QStringList arguments) const
    {
        ProxyServer s;
        s.name = name;
        s.command = driver();
        s.args = arguments << QStringLiteral("--log") << logPath();
        s.env.insert(QStringLiteral("TMK_TEST_TAG"), tag);
        return s;
    }
    QString logPath() const { return dir.filePath(QStringLiteral("child.log")); }
    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Processes whose environment holds this test's tag.
    QList<qint64> tagged() const
    {
        QList<qint64> found;
        const QByteArray needle = "TMK_TEST_TAG=" + tag.toUtf8();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!environ.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray statText = stat.readAll();
            const qsizetype close = statText.lastIndexOf(')');
            if (close > 0 && statText.mid(close + 2, 1) == "Z")
                continue;
            if (environ.readAll().split('\0').contains(needle))
                found.append(pid);
        }
        return found;
    }

    QTemporaryDir dir;
    QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

} // namespace tmk::test
