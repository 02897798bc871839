// Logins to real daemons through the system's ssh: keys, passwords through askpass, aliases,
// shared control connections and jump hosts.
#include "SshWorld.h"

#include <gtest/gtest.h>

namespace {

using namespace tmk;

// Daemon 0 is the target of the logins here, daemon 1 the jump next to it, and daemon 2 only the
// outer end of the two-jump chain. Two password users let a jump host and its target ask for
// different passwords in one login.
class SshLive : public test::SshWorld {
protected:
    int daemons() const override { return 3; }
    int passwordUsers() const override { return 2; }
};

TEST_F(SshLive, KeyNoneAndAliasLoginsRunACommand)
{
    bed.addAlias("live-alias", 0);
    // The host alias goes in before the upsert, so that what is stored already names it.
    Connection alias = server("by alias", 0, AuthMethod::SshConfig);
    alias.sshConfigHost = "live-alias";
    store->upsertConnection(alias);
    const std::vector<std::pair<const char*, Connection>> cases = {
        {"vault key", keyServer("by key")},
        {"none", server("by config key")},
        {"alias", alias},
    };
    for (const auto& [name, connection] : cases) {
        SCOPED_TRACE(name);
        const ProcessRunner::Result result = run(connection, "echo hi");
        EXPECT_EQ(result.exitCode, 0) << result.stderr.toStdString();
        EXPECT_EQ(result.stdout, "hi\n");
        // All three cases log in to daemon 0. A master left running could carry the next case's
        // command, and that case's own way of logging in would go untested.
        test::SshTestbed::stopControlMasters();
    }
}

TEST_F(SshLive, ASecondRunReusesTheControlMaster)
{
    const Connection c = keyServer("web-1");
    const int before = bed.daemon(0).acceptedLogins();
    EXPECT_EQ(run(c, "echo one").stdout, "one\n");
    EXPECT_EQ(run(c, "echo two").stdout, "two\n");
    // Two runs but one login: the second went over the master the first left behind. A difference
    // of 2 would mean it authenticated again.
    EXPECT_EQ(bed.daemon(0).acceptedLogins() - before, 1) << bed.daemon(0).log().toStdString();
}

TEST_F(SshLive, APasswordLoginGoesThroughAskpassOnly)
{
    if (!test::SshTestbed::isRoot())
        GTEST_SKIP() << "password logins need throwaway users, which need root";
    const Connection c = passwordServer("pw-box", 0, 0);
    const QString password = QString::fromUtf8(bed.passwordUsers().at(0).password);
    const SSHEndpoint e = endpoint(c);
    // Other processes on the machine can read an argument list, so the password must not stand in
    // it.
    for (const QString& word : e.commandArguments("echo hi"))
        EXPECT_FALSE(word.contains(password));
    // The remote shell expands the variable. It is unset there, so the second echo prints only a
    // newline, the last one in "hi\n\n". A secret passed on to the server would show up here.
    const ProcessRunner::Result result = run(c, "echo hi; echo $TANDEMARK_SSH_SECRET");
    EXPECT_EQ(result.exitCode, 0) << result.stderr.toStdString();
    EXPECT_EQ(result.stdout, "hi\n\n");
    EXPECT_FALSE(result.combined().contains(password));
}

TEST_F(SshLive, EveryMixOfKeysAndPasswordsConnectsThroughAJump)
{
    const bool root = test::SshTestbed::isRoot();
    struct Case {
        const char* name;
        bool needsRoot;
        // Factories rather than finished connections, so that passwordServer is not called for a
        // case that is skipped without root.
        std::function<Connection()> jump;
        std::function<Connection()> target;
    };
    const std::vector<Case> cases = {
        {"key to key", false, [&] { return keyServer("jump key", 1); }, [&] { return keyServer("target key", 0); }},
        {"password jump, key target", true, [&] { return passwordServer("jump pw", 1, 0); }, [&] { return keyServer("target key 2", 0); }},
        {"key jump, password target", true, [&] { return keyServer("jump key 2", 1); }, [&] { return passwordServer("target pw", 0, 1); }},
        {"password to password", true, [&] { return passwordServer("jump pw 2", 1, 0); }, [&] { return passwordServer("target pw 2", 0, 1); }},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        Connection jump = c.jump();
        Connection target = c.target();
        via(target, jump);
        const int jumpBefore = bed.daemon(1).acceptedLogins();
        const int targetBefore = bed.daemon(0).acceptedLogins();
        const ProcessRunner::Result first = run(target, "echo through");
        EXPECT_EQ(first.exitCode, 0) << first.stderr.toStdString();
        EXPECT_EQ(first.stdout, "through\n");
        const ProcessRunner::Result second = run(target, "echo again");
        EXPECT_EQ(second.stdout, "again\n") << second.stderr.toStdString();
        // Both runs together cost one login on the jump and one on the target. Without sharing,
        // the second run would raise the differences to 2.
        EXPECT_EQ(bed.daemon(1).acceptedLogins() - jumpBefore, 1);
        EXPECT_EQ(bed.daemon(0).acceptedLogins() - targetBefore, 1);
        test::SshTestbed::stopControlMasters();
        ++ran;
    }
    // Keeps the skips honest: as root all four cases must have run, otherwise just "key to key".
    EXPECT_EQ(ran, root ? 4 : 1);
}

TEST_F(SshLive, AChainOfTwoJumpsConnects)
{
    Connection outer = keyServer("outer", 2);
    Connection inner = keyServer("inner", 1);
    Connection target = keyServer("deep", 0);
    // The path is linked from the outside in: ssh passes daemon 2, then daemon 1, and ends on
    // daemon 0.
    via(inner, outer);
    via(target, inner);
    const ProcessRunner::Result result = run(target, "echo deep");
    EXPECT_EQ(result.exitCode, 0) << result.stderr.toStdString();
    EXPECT_EQ(result.stdout, "deep\n");
    // These are absolute counts, not differences, so nothing in this test may log in before the
    // run.
    EXPECT_EQ(bed.daemon(2).acceptedLogins(), 1);
    EXPECT_EQ(bed.daemon(1).acceptedLogins(), 1);
    EXPECT_EQ(bed.daemon(0).acceptedLogins(), 1);
}

} // namespace
