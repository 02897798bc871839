// The remote file operations on a real daemon, checked on its disk (it runs on this machine),
// and what they make of an ssh that misbehaves.
#include "ServersPlugWorld.h"

#include "plugs/servers/SSHRemote.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace tmk;

// A file that cannot be opened reads as empty bytes, so a comparison with content cannot tell
// missing from empty. Tests that care about absence ask QFileInfo::exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The file is closed before its mode is set and before anybody runs it, because Linux refuses to
// execute a file that is still open for writing. A failed ASSERT_TRUE leaves only this helper; the
// calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes, QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    file.setPermissions(mode);
}

// The endpoint is built in SetUp, before a test calls fakeSSH. Tests hand the same endpoint to
// SSHRemote afterwards, so they rely on the ssh program being looked up when a command runs and
// not when the endpoint is made.
class SSHRemoteTest : public test::ServersPlugWorld {
protected:
    void SetUp() override
    {
        test::ServersPlugWorld::SetUp();
        box = server("box");
        e = endpoint(box);
    }
    using test::ServersPlugWorld::failure;
    // Overload for tasks, next to the inherited one that calls a tool by name; the using line
    // keeps this template from hiding that one. Only SSHError is turned into text, so any other
    // exception still fails the test. "no error" makes an unexpected success show up in the
    // comparison.
    template <typename T>
    QString failure(QCoro::Task<T> task)
    {
        try {
            test::waitForTask(std::move(task));
        } catch (const SSHError& error) {
            return error.description();
        }
        return "no error";
    }
    // An ssh of the test's own, in front of the real one.
    void fakeSSH(const QByteArray& script)
    {
        const QString path = folder.filePath("fake-ssh");
        writeAll(path, "#!/bin/sh\n" + script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SSHEndpoint::configure({path, {}, bed.configPath()});
    }

    Connection box;
    SSHEndpoint e;
};

TEST_F(SSHRemoteTest, PathsWithBlanksQuotesDashesAndOtherScriptsArriveAsGiven)
{
    // Each name goes through the whole round of write, read, snapshot and remove, since each
    // operation has to get the path through the remote shell by itself.
    for (const QString& name : {QString("two words"), QString("it's"), QString("-dash"), QString::fromUtf8("grüße ✓")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = remote.filePath(name);
        test::waitForTask(SSHRemote::writeFile(e, path, "content\n"));
        EXPECT_EQ(readAll(path), "content\n");
        EXPECT_EQ(test::waitForTask(SSHRemote::readFile(e, path, 100)).text, "content\n");
        EXPECT_EQ(test::waitForTask(SSHRemote::snapshot(e, path)), QString("Y29udGVudAo="));
        test::waitForTask(SSHRemote::removeFile(e, path));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // Removing what is not there is no failure.
    test::waitForTask(SSHRemote::removeFile(e, remote.filePath("never")));
}

TEST_F(SSHRemoteTest, ReadsAreCutOnBytes)
{
    writeAll(remote.filePath("ten"), "0123456789");
    writeAll(remote.filePath("eleven"), "0123456789A");
    writeAll(remote.filePath("latin1"), "caf\xe9 ok");
    struct Case {
        const char* name;
        qint64 maxBytes;
        QString text;
        bool truncated;
    };
    // The limit itself still fits: 10 bytes with a limit of 10 are whole, 11 are cut. "latin1" has
    // 7 bytes; a limit of 4 keeps "caf" and the byte e9, which is not valid UTF-8 alone and
    // becomes one replacement character. The limit counts bytes before decoding, not characters.
    const std::vector<Case> cases = {
        {"ten", 10, "0123456789", false},
        {"eleven", 10, "0123456789", true},
        {"latin1", 4, QString("caf") + QChar(QChar::ReplacementCharacter), true},
        {"latin1", 100, QString("caf") + QChar(QChar::ReplacementCharacter) + " ok", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SSHRemote::ReadResult read = test::waitForTask(SSHRemote::readFile(e, remote.filePath(c.name), c.maxBytes));
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.truncated, c.truncated);
    }
    // Through a shared connection ssh may end before the last of the remote stderr has come
    // (head writes its reason in a second write), so only the start of head's sentence is sure.
    const QString missing = failure(SSHRemote::readFile(e, remote.filePath("missing"), 10));
    EXPECT_TRUE(missing.startsWith("head: cannot open")) << missing.toStdString();
}

TEST_F(SSHRemoteTest, SnapshotsTellNoFileFromAnEmptyOneAndKeepExactBytes)
{
    writeAll(remote.filePath("empty"), "");
    // The length is given because the second byte is zero, where a plain C string would end after
    // one byte.
    const QByteArray bytes("\xff\x00\xfe\n", 4);
    writeAll(remote.filePath("binary"), bytes);
    // nullopt says there was no file, an empty string that there was one of zero bytes. Undo needs
    // the difference, as the first means removing the new file.
    EXPECT_EQ(test::waitForTask(SSHRemote::snapshot(e, remote.filePath("missing"))), std::nullopt);
    EXPECT_EQ(test::waitForTask(SSHRemote::snapshot(e, remote.filePath("empty"))), QString(""));
    EXPECT_EQ(test::waitForTask(SSHRemote::snapshot(e, remote.filePath("binary"))), QString::fromLatin1(bytes.toBase64()));
    // A folder exits 0 through the pipe with nothing read: never an empty copy.
    const QString folderPath = remote.path();
    EXPECT_TRUE(failure(SSHRemote::snapshot(e, folderPath)).startsWith("The old " + folderPath + " could not be read whole for undo: "));
}

TEST_F(SSHRemoteTest, ScpTakesTheCapitalPortFlag)
{
    SSHEndpoint withPort;
    withPort.destination = "u@h";
    withPort.options = {"-o", "ConnectTimeout=10", "-p", "2222", "-o", "ProxyCommand=ssh -p 22 -W %h:%p j"};
    // For scp a small -p means keeping the times and modes, so ssh's port flag has to become -P.
    // Only the option word itself changes: the "-p 22" inside the ProxyCommand value belongs to
    // the inner ssh and must stay.
    EXPECT_EQ(SSHRemote::copyArguments(withPort, "/a", "u@h:/b"),
              QStringList({"-q", "-o", "ConnectTimeout=10", "-P", "2222", "-o", "ProxyCommand=ssh -p 22 -W %h:%p j", "/a", "u@h:/b"}));
    SSHEndpoint alias;
    alias.destination = "prod-web";
    alias.options = {"-o", "BatchMode=yes"};
    EXPECT_EQ(SSHRemote::copyArguments(alias, "/a", "prod-web:/b"), QStringList({"-q", "-o", "BatchMode=yes", "/a", "prod-web:/b"}));

    const QString source = local.filePath(QString::fromUtf8("ü file"));
    writeAll(source, "copied\n");
    // Blank and umlaut go in without any quoting by the caller, and must arrive as one file name.
    const QString target = remote.filePath(QString::fromUtf8("copy of ü"));
    const ProcessRunner::Result result = test::waitForTask(SSHRemote::copy(e, source, e.destination + ":" + target, 60));
    EXPECT_EQ(result.exitCode, 0) << result.combined().toStdString();
    EXPECT_EQ(readAll(target), "copied\n");
}

TEST_F(SSHRemoteTest, AnSshThatSendsPastTheCapFailsTheRead)
{
    // This ssh ignores its arguments and sends 5000 bytes for a read of 100. A remote side that
    // does not keep to the limit gives an error, not a result marked truncated as for "eleven"
    // above.
    fakeSSH("head -c 5000 /dev/zero\n");
    EXPECT_EQ(failure(SSHRemote::readFile(e, "/srv/x", 100)), "Could not read /srv/x whole: ssh sent more than 102 bytes.");
}

TEST_F(SSHRemoteTest, AFailedWritePutsThePreviousFileBack)
{
    const QString path = remote.filePath("config");
    writeAll(path, "old\n");
    // The flag file makes the failure happen once. The script finds the remote command in its last
    // argument; on the first "cat > " it lets the real ssh write "new\n", removes the flag and
    // exits 1. The write that puts "old\n" back finds no flag and passes.
    const QString flag = folder.filePath("fail-next-write");
    writeAll(flag, "");
    // The real ssh writes, then the first write reports a failure, as a full disk would.
    fakeSSH(QStringLiteral("for last; do :; done\n"
                           "/usr/bin/ssh \"$@\"; code=$?\n"
                           "case \"$last\" in \"cat > \"*) if [ -e '%1' ]; then rm -f '%1'; echo 'No space left on device' >&2; exit 1; fi;; esac\n"
                           "exit $code\n")
                .arg(flag)
                .toUtf8());
    // Called through the tool, since the snapshot and the putting back happen around the write
    // there.
    const QString text = failure("ssh_write_file", {{"target", "box"}, {"path", path}, {"content", "new\n"}});
    EXPECT_EQ(text, "No space left on device The previous " + path + " was put back.");
    EXPECT_EQ(readAll(path), "old\n");

    // With no file before, the new one is removed.
    const QString fresh = remote.filePath("fresh");
    // The first half used the flag up, so it is set again.
    writeAll(flag, "");
    EXPECT_EQ(failure("ssh_write_file", {{"target", "box"}, {"path", fresh}, {"content", "new\n"}}),
              "No space left on device The previous " + fresh + " was put back.");
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// The fake reads its input to the end before it fails, so the sender does not meet a broken pipe
// and the error told is the script's own line.
TEST_F(SSHRemoteTest, WhenPuttingTheOldFileBackFailsTooBothErrorsAreTold)
{
    const QString path = remote.filePath("config");
    writeAll(path, "old\n");
    // Every write fails, the one that puts the old bytes back too; the snapshot still reads.
    fakeSSH("for last; do :; done\n"
            "case \"$last\" in \"cat > \"*) cat > /dev/null; echo 'No space left on device' >&2; exit 1;; esac\n"
            "exec /usr/bin/ssh \"$@\"\n");
    EXPECT_EQ(failure("ssh_write_file", {{"target", "box"}, {"path", path}, {"content", "new\n"}}),
              "No space left on device Putting the previous " + path + " back failed too: No space left on device.");
    // The script never hands a write to the real ssh, so the old bytes were not touched at all.
    EXPECT_EQ(readAll(path), "old\n");
}

TEST_F(SSHRemoteTest, SshsNoticeOfAControlSocketRaceIsDropped)
{
    // The parent folder does not exist, so the remote shell cannot create the file. The real ssh's
    // error is taken first as the measure for the later one, which spares the test from spelling
    // out the shell's wording.
    const QJsonObject write{{"target", "box"}, {"path", remote.filePath("missing/file")}, {"content", "x"}};
    const QString plainError = failure("ssh_write_file", write);
    // Had the write worked, both texts would be "no error" and the comparison at the end would
    // prove nothing.
    ASSERT_NE(plainError, "no error");
    // What the losers of a race to become the master print before they carry on.
    fakeSSH("echo 'ControlSocket /run/tmk/ssh/ctl-x already exists, disabling multiplexing' >&2\n"
            "exec /usr/bin/ssh \"$@\"\n");
    const RunOutput out = call("ssh_exec", {{"target", "box"}, {"command", "echo out; echo err >&2"}});
    // Only ssh's notice goes; what the command itself wrote to stderr stays.
    EXPECT_EQ(out.result.text, "exit 0\nout\nerr\n");
    EXPECT_EQ(failure("ssh_write_file", write), plainError);
}

} // namespace
