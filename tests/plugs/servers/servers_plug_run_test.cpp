// ssh_exec and ssh_exec_many on a real daemon: results, output shaping, time-outs, live frames
// and connection failures.
#include "ServersPlugWorld.h"

#include "platform/Graphemes.h"

#include <gtest/gtest.h>

namespace {

using namespace tmk;

// Runs commands through the plug's ssh_exec and ssh_exec_many tools and compares the text, the
// error flag and the structured result that come back. A test first saves its servers with
// server() or keyServer(), then goes through call() when it expects a result, or failure() when
// the whole call should be refused. The cases keep apart three outcomes that are easy to mix up: a
// command that ran and failed, a command that was stopped, and a login that never succeeded.
class ServersPlugRun : public test::ServersPlugWorld {};

TEST_F(ServersPlugRun, ACommandsExitAndOutput)
{
    server("web-1");
    struct Case {
        QString command;
        QString text;
        int exitCode;
    };
    // The text is the exit line, then standard output, then standard error. A non-zero exit sets
    // isError but still carries the structured result, unlike a failed connection.
    const std::vector<Case> cases = {
        {"echo hi", "exit 0\nhi\n", 0},
        {"true", "exit 0\n", 0},
        {"echo out; echo err >&2; exit 3", "exit 3\nout\nerr\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const RunOutput out = call("ssh_exec", {{"target", "web-1"}, {"command", c.command}});
        EXPECT_EQ(out.result.text, c.text);
        EXPECT_EQ(out.result.isError, c.exitCode != 0);
        EXPECT_EQ(out.result.structured, (QJsonObject{{"exitCode", c.exitCode}, {"timedOut", false}, {"server", "web-1"}}));
        EXPECT_FALSE(out.undo);
    }
    EXPECT_TRUE(framesOfEvent().join("").contains("hi\n"));
}

TEST_F(ServersPlugRun, LongOutputKeepsItsTailCountedInCharacters)
{
    server("web-1");
    const QString accented = QString::fromUtf8("e\xCC\x81"); // two code points, one character
    const auto characters = [](int n) { return QString("yes '%1' | head -n %2 | tr -d '\\n'").arg(QString::fromUtf8("e\xCC\x81")).arg(n); };
    // Exactly 30000 characters stay whole although they are 60000 QString units, so the limit
    // can't be checked with size().
    const QString exact = call("ssh_exec", {{"target", "web-1"}, {"command", characters(30000)}}).result.text;
    EXPECT_EQ(exact, "exit 0\n" + accented.repeated(30000));
    // The x makes it 30001 characters: the notice appears and the x is the one character dropped.
    const QString cut = call("ssh_exec", {{"target", "web-1"}, {"command", "printf x; " + characters(30000)}}).result.text;
    EXPECT_EQ(cut, QString::fromUtf8("exit 0\n\xE2\x80\xA6(first part cut, showing the last 30000 characters)\n") + accented.repeated(30000));

    // Past the runner's cap the tail is the output's real end.
    const QString big = call("ssh_exec", {{"target", "web-1"}, {"command", "head -c 3000000 /dev/zero | tr '\\0' a; echo; echo LAST"}}).result.text;
    EXPECT_TRUE(big.endsWith("a\nLAST\n")) << big.right(40).toStdString();
    // The kept tail is 29994 letters a plus the 6 characters of "\nLAST\n". The exit line and the
    // notice come on top of the 30000.
    EXPECT_EQ(graphemes::count(big), QString("exit 0\n").size() + 30000 + QString::fromUtf8("\xE2\x80\xA6(first part cut, showing the last 30000 characters)\n").size());
}

TEST_F(ServersPlugRun, FocusCondensesOnlyPastFourThousandCharacters)
{
    server("web-1");
    const auto run = [&](int n) {
        return call("ssh_exec", {{"target", "web-1"}, {"command", QString("head -c %1 /dev/zero | tr '\\0' a").arg(n)}, {"focus", "what?"}}).result.text;
    };
    EXPECT_EQ(run(4000), "exit 0\n" + QString(4000, 'a'));
    // The count given is 4001, so the 7 characters of the exit line are neither counted nor
    // condensed.
    EXPECT_EQ(run(4001), "exit 0\n[condensed 4001 for what?]");
}

TEST_F(ServersPlugRun, ATimeOutLeavesANoticeAndNeverAConnectionFailure)
{
    server("web-1");
    // The words ssh itself uses for a refused login, printed by the command before its time-out.
    // Five seconds leave room for a slow login on a busy machine; the command sleeps a little longer.
    const RunOutput out = call("ssh_exec", {{"target", "web-1"}, {"command", "echo Permission denied; sleep 8"}, {"timeout_seconds", 5}});
    // The exit code of a stopped command isn't fixed here. It is read back, so the text and the
    // structured value only have to agree.
    const int code = out.result.structured->value("exitCode").toInt();
    EXPECT_EQ(out.result.text, QString("exit %1 (timed out)\nPermission denied\n\n[Stopped after 5 seconds]").arg(code));
    EXPECT_TRUE(out.result.structured->value("timedOut").toBool());
}

TEST_F(ServersPlugRun, ARefusedKeyIsACouldNotConnectSentence)
{
    // The third setting is the config file handed to ssh. It must be set before the call, which
    // builds the command line from it.
    SSHEndpoint::configure({{}, {}, bed.configWithoutKeyPath()});
    keyServer("refused", 0, bed.refusedKeyText());
    const RunOutput out = call("ssh_exec", {{"target", "refused"}, {"command", "echo hi"}});
    // ssh 9.2 names the login it tried before its reason.
    EXPECT_EQ(out.result.text, "Could not connect to refused: " + bed.user() + "@127.0.0.1: Permission denied (publickey).");
    EXPECT_TRUE(out.result.isError);
    // The remote command never ran, so there is no exit code to report and the structured result
    // is absent.
    EXPECT_FALSE(out.result.structured);
}

TEST_F(ServersPlugRun, ManyServersListTheirSectionsInSelectionOrder)
{
    Connection a = server("alpha");
    Connection b = server("bravo");
    Connection closed = server("charlie");
    // Nothing listens on this port, so ssh itself gives up and exits with 255. The changed copy
    // has to be saved again for the call to see the new port.
    closed.port = TunnelManager::freeLocalPort();
    store->upsertConnection(closed);
    // The order of the targets is deliberately not alphabetical, so a sorted answer would fail the
    // position checks below.
    const RunOutput out = call("ssh_exec_many", {{"targets", "charlie, alpha, bravo"}, {"command", "head -c 9000 /dev/zero | tr '\\0' b; echo; echo end"}});
    const QString text = out.result.text;
    EXPECT_TRUE(text.startsWith("2 of 3 succeeded.\n")) << text.left(200).toStdString();
    const qsizetype c = text.indexOf(QString::fromUtf8("\xE2\x80\x94\xE2\x80\x94 charlie \xC2\xB7 exit 255\n"));
    const qsizetype al = text.indexOf(QString::fromUtf8("\xE2\x80\x94\xE2\x80\x94 alpha \xC2\xB7 exit 0\n"));
    const qsizetype br = text.indexOf(QString::fromUtf8("\xE2\x80\x94\xE2\x80\x94 bravo \xC2\xB7 exit 0\n"));
    EXPECT_TRUE(c > 0 && al > c && br > al);
    // Each section keeps its last 8000 characters, without a mark.
    const QString bravo = text.mid(br).section('\n', 1);
    // The output is 9005 characters. Its last 8000 are 7995 letters b and the 5 characters of
    // "\nend\n".
    EXPECT_EQ(bravo, QString(8000 - 5, 'b') + "\nend\n");
    EXPECT_FALSE(text.contains(QString::fromUtf8("\xE2\x80\xA6")));
    EXPECT_FALSE(out.result.isError);
    const QJsonArray servers = out.result.structured->value("servers").toArray();
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers[0].toObject(), (QJsonObject{{"name", "charlie"}, {"exitCode", 255}}));
    EXPECT_EQ(framesOfEvent().size(), 3);

    // One success was enough to keep isError false above; when no server succeeds it turns true.
    const RunOutput none = call("ssh_exec_many", {{"targets", "charlie"}, {"command", "true"}});
    EXPECT_EQ(none.result.text.section('\n', 0, 0), "0 of 1 succeeded.");
    EXPECT_TRUE(none.result.isError);
}

TEST_F(ServersPlugRun, AMissingKeyStopsTheWholeManyServerCall)
{
    server("alpha");
    Connection broken = server("bravo", 0, AuthMethod::VaultKey);
    const QString text = failure("ssh_exec_many", {{"targets", "all"}, {"command", "touch " + remote.filePath("ran")}});
    EXPECT_EQ(text, "bravo uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it.");
    // alpha could have created this file, so its absence shows that every server's login data is
    // checked before the first command starts.
    EXPECT_FALSE(QFileInfo::exists(remote.filePath("ran")));
}

} // namespace
