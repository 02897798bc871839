// The SSH layer's demo, from outside: tandemark-testhub with two real daemons, "demo-box" and
// "demo-inner" (through demo-box), an SDK client that runs ssh_exec, then the command-line tool
// running commands, writing and reading a file and running on all servers. Each command, its
// output and exit code are printed (ctest -R e2e_ssh -V).
#include "SshTesthubFixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/ssh.mjs");

class SshDemo : public test::SshTesthubFixture {
protected:
    int daemons() const override { return 2; }
    // demo-box, and demo-inner reached through it.
    QJsonArray connections() const override
    {
        QJsonObject inner = server("0B6A5C1E-1D2E-4C8F-9A3B-0000000000D2", "demo-inner", 1);
        inner.insert("viaSSH", "0B6A5C1E-1D2E-4C8F-9A3B-0000000000D1");
        return {server("0B6A5C1E-1D2E-4C8F-9A3B-0000000000D1", "demo-box", 0), inner};
    }

    struct Run {
        std::optional<int> code;
        QString out;
    };
    Run cli(const QStringList& arguments)
    {
        test::ChildProcess process;
        EXPECT_TRUE(process.start(kTesthub, QStringList{"--cli"} + arguments, childOptions()));
        process.closeInput();
        const std::optional<int> code = process.finish(60s);
        std::cout << "$ tandemark-testhub --cli " << arguments.join(' ').toStdString() << "\n"
                  << process.out.toStdString() << process.err.toStdString() << "[exit " << (code ? *code : -1) << "]\n\n";
        return {code, QString::fromUtf8(process.out)};
    }
};

TEST_F(SshDemo, CommandsFilesAndAJumpHostOnRealServers)
{
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();

    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript));
    ASSERT_EQ(client.finish(120s), 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    std::cout << "SDK client, ssh_exec on demo-box \"echo hi\": " << client.out.toStdString() << "\n";

    const Run hello = cli({"ssh", "demo-box", "echo hello; uname -s"});
    EXPECT_EQ(hello.code, 0);
    EXPECT_TRUE(hello.out.contains("hello\nLinux")) << hello.out.toStdString();

    const Run inner = cli({"ssh", "demo-inner", "echo through the jump host"});
    EXPECT_EQ(inner.code, 0);
    EXPECT_TRUE(inner.out.contains("through the jump host")) << inner.out.toStdString();
    EXPECT_EQ(bed.daemon(1).acceptedLogins(), 1);

    const QString demo = root.filePath("demo.txt");
    const Run written = cli({"call", "ssh_write_file", *json::writeCompact(QJsonObject{{"target", "demo-box"}, {"path", demo}, {"content", "one\n"}})});
    EXPECT_EQ(written.code, 0);
    EXPECT_EQ(readAll(demo), "one\n");
    const Run read = cli({"cat", "demo-box", demo});
    EXPECT_EQ(read.code, 0);
    EXPECT_TRUE(read.out.startsWith("one")) << read.out.toStdString();

    const Run all = cli({"call", "ssh_exec_many", R"({"targets":"all","command":"true"})"});
    EXPECT_EQ(all.code, 0);
    EXPECT_TRUE(all.out.startsWith("2 of 2 succeeded.")) << all.out.toStdString();

    // The SDK client's call is in the day file with its live frame.
    QList<QJsonObject> recorded;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((recorded = events()).isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();
    recorded = events();
    ASSERT_FALSE(recorded.isEmpty());
    const QJsonObject first = recorded.first();
    EXPECT_EQ(first.value("tool").toString(), "ssh_exec");
    EXPECT_EQ(first.value("connectionName").toString(), "demo-box");
    const QJsonArray frames = first.value("frames").toArray();
    ASSERT_FALSE(frames.isEmpty()) << json::writeCompact(first)->toStdString();
    EXPECT_EQ(frames.first().toObject().value("text").toString(), "hi\n");
}

} // namespace
} // namespace tmk
