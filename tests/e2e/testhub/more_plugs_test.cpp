// The network, DevOps, jobs and memory plugs from outside: tandemark-testhub with a real sshd
// behind "demo-box" and fake docker and kubectl, an SDK client (tests/e2e/more_plugs.mjs) that
// takes notes and a lock, probes the daemon's port, lists containers and runs a background job,
// then the command-line tool as another app that finds the lock taken. The day file holds the
// job's start.
#include "SshTesthubFixture.h"
#include "support/FakeDevOpsPrograms.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/more_plugs.mjs");

using MorePlugs = test::SshTesthubFixture;

TEST_F(MorePlugs, NotesLocksAPortAndABackgroundJob)
{
    test::FakeDevOpsPrograms programs;
    ASSERT_TRUE(startApp({}, environment() + QStringList{"TMK_TESTHUB_DEVOPS_DIRS=" + programs.folder()}))
        << readAll(appLog()).toStdString();

    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript, {QString::number(bed.daemon(0).port()), QString::fromUtf8(test::FakeDevOpsPrograms::listing)}));
    ASSERT_EQ(client.finish(120s), 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    const Result<QJsonObject> out = json::parseObject(client.out.trimmed());
    ASSERT_TRUE(out) << client.out.toStdString();
    const QString job = out->value("job").toString();
    EXPECT_EQ(programs.arguments("docker"), QStringList{"ps"}) << "the fake docker, not this machine's, ran";

    // The command-line tool is another app: the SDK client's lock stands.
    test::ChildProcess cli;
    ASSERT_TRUE(cli.start(kTesthub, {"--cli", "call", "lock_acquire", R"({"name":"deploy:prod"})"}, childOptions()));
    cli.closeInput();
    ASSERT_EQ(cli.finish(60s), 0) << cli.err.toStdString();
    EXPECT_TRUE(cli.out.startsWith("Busy: deploy:prod is held for \"release 1.2\" until ")) << cli.out.toStdString();

    QList<QJsonObject> started;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        started.clear();
        for (const QJsonObject& event : events())
            if (event.value("tool").toString() == "job_start")
                started.append(event);
        if (!started.isEmpty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started.first().value("connectionName").toString(), "demo-box");
    EXPECT_EQ(started.first().value("plug").toString(), "jobs");
    EXPECT_TRUE(json::writeCompact(started.first())->contains(job.toUtf8())) << "the reply names the job";
}

} // namespace
} // namespace tmk
