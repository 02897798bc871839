// ssh_read_file, ssh_write_file, ssh_upload and ssh_download on a real daemon, their undo points
// and their undo, checked on the daemon's disk (the daemon runs on this machine).
#include "ServersPlugWorld.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace tmk;

// Writes, reads, uploads and downloads files through the plug, then checks the result directly on
// disk, which works because the daemon's paths are paths on this machine. A change runs from
// prepare through a preview or snapshot to run, whose output carries an undo record; handing that
// record back to the plug must restore the earlier state. The comparisons are by bytes, since a
// file's old content need not be text. Reading a file that can't be opened gives empty bytes here,
// so whether a file is gone is checked separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// ASSERT_TRUE returns from the function it stands in, which is why this one must return void. A
// failed open is recorded, but the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A xorshift generator with a fixed start gives the same bytes in each run, so a failure can be
// repeated. The start must not be zero, because zero would stay zero through every shift.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

class ServersPlugFiles : public test::ServersPlugWorld {
protected:
    void SetUp() override
    {
        // The base set-up comes first; the server is added to the world it builds.
        test::ServersPlugWorld::SetUp();
        server("web-1");
    }
    QString undo(const UndoRecord& record) { return test::waitForTask(plug->undo(record)); }
};

TEST_F(ServersPlugFiles, ANewFileIsPreviewedAsCreatedAndUndoRemovesIt)
{
    const QString path = remote.filePath("app/.env");
    QDir().mkpath(remote.filePath("app"));
    const QJsonObject args{{"target", "web-1"}, {"path", path}, {"content", "KEY=value\n12"}};
    const Prepared p = prepare("ssh_write_file", args);
    const ApprovalPreview preview = *test::waitForTask(p.preview());
    // "KEY=value" is 9 bytes, the newline 1 and "12" 2, which makes 12.
    EXPECT_EQ(preview.summary, QString("Create %1 (12 bytes)").arg(path));
    EXPECT_EQ(preview.before, QString(""));
    EXPECT_EQ(preview.after, QString("KEY=value\n12"));
    const RunOutput out = call("ssh_write_file", args);
    EXPECT_EQ(out.result.text, QString("Saved %1 on web-1 (12 bytes). The user can undo this from Tandemark.").arg(path));
    ASSERT_TRUE(out.undo);
    EXPECT_EQ(out.undo->summary, "Remove " + path);
    // No stored content means that there was no file before, so the undo removes the file instead
    // of writing one.
    EXPECT_EQ(out.undo->fileContent, std::nullopt);
    EXPECT_EQ(out.undo->kind, UndoRecord::Kind::file);
    EXPECT_EQ(readAll(path), "KEY=value\n12");
    EXPECT_EQ(undo(*out.undo), "Remove " + path);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ServersPlugFiles, ReplacingKeepsTheOldBytesEvenWhenTheyAreNotText)
{
    // The blank, the quote and the non-ASCII letter must all reach the server's file system
    // unchanged.
    const QString path = remote.filePath(QString::fromUtf8("dir with blank/it's ü.bin"));
    QDir().mkpath(remote.filePath("dir with blank"));
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    const QByteArray old("\xff\xfe old \x00 bytes\n", 15);
    writeAll(path, old);
    const QJsonObject args{{"target", "web-1"}, {"path", path}, {"content", QString::fromUtf8("new ü\n")}};
    const ApprovalPreview preview = *test::waitForTask(prepare("ssh_write_file", args).preview());
    // Bytes are counted, not characters: the ü takes two in UTF-8, so six characters make 7 bytes.
    EXPECT_EQ(preview.summary, QString("Replace %1 (7 bytes)").arg(path));
    // The preview shows the old bytes as decoded text, which loses those that aren't valid UTF-8.
    // The undo record keeps them exactly, as the restore below proves.
    EXPECT_EQ(preview.before, QString::fromUtf8(old));
    const RunOutput out = call("ssh_write_file", args);
    EXPECT_EQ(readAll(path), QByteArray("new \xc3\xbc\n"));
    ASSERT_TRUE(out.undo && out.undo->fileContent);
    EXPECT_EQ(out.undo->summary, "Restore the previous " + path);
    undo(*out.undo);
    EXPECT_EQ(readAll(path), old);

    // A damaged copy leaves the file as it is.
    UndoRecord damaged = *out.undo;
    // The copy is kept as base64, and neither * nor ! belongs to that alphabet. The undo must
    // refuse such a copy before it touches the file.
    damaged.fileContent = "not*base64!";
    EXPECT_THROW(
        {
            try {
                undo(damaged);
            } catch (const ToolError& e) {
                EXPECT_EQ(e.description(), QString("The saved copy of %1 is damaged, so Tandemark left the file as it is.").arg(path));
                // Passed on after its text has been checked, so that EXPECT_THROW sees it as well.
                throw;
            }
        },
        ToolError);
    EXPECT_EQ(readAll(path), old);

    UndoRecord orphan = *out.undo;
    // A new random id matches no known server, so the undo has to fail instead of going to another
    // one.
    orphan.connectionID = QUuid::createUuid();
    orphan.connectionName = "gone-box";
    EXPECT_THROW(undo(orphan), ToolError);
}

TEST_F(ServersPlugFiles, ReadsStopAtMaxBytesAndSayWhenTheFileGoesOn)
{
    writeAll(remote.filePath("kb"), QByteArray(1000, 'k'));
    writeAll(remote.filePath("hundred"), QByteArray(100, 'h'));
    writeAll(remote.filePath("-dash"), "dash\n");
    writeAll(remote.filePath("cut"), QByteArray(9, 'c') + "\xc3\xbc");
    const QString more = QString::fromUtf8("\n\xE2\x80\xA6(file continues; ask for more with max_bytes)");
    struct Case {
        QString path;
        int maxBytes;
        QString text;
    };
    // A file of exactly max_bytes is complete and gets no note; the note appears only if there is
    // more. In the last case the limit of 10 falls between the two bytes of the ü, so the half
    // that was read shows as a replacement character.
    const std::vector<Case> cases = {
        {remote.filePath("kb"), 100, QString(100, 'k') + more},
        {remote.filePath("hundred"), 100, QString(100, 'h')},
        {remote.filePath("-dash"), 100, "dash\n"},
        {remote.filePath("cut"), 10, QString(9, 'c') + QChar(QChar::ReplacementCharacter) + more},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(call("ssh_read_file", {{"target", "web-1"}, {"path", c.path}, {"max_bytes", c.maxBytes}}).result.text, c.text);
    }
    EXPECT_TRUE(failure("ssh_read_file", {{"target", "web-1"}, {"path", remote.filePath("missing")}}).contains("No such file"));
}

TEST_F(ServersPlugFiles, BigFilesAreReadWholeAndKeptExactlyUpToTheSnapshotLimit)
{
    const QString path = remote.filePath("three-mb");
    const QByteArray bytes = randomBytes(3'000'000);
    // The base64 of 3,000,000 bytes is 4,000,000 characters long and is cut back to 3,000,000.
    // That is plain ASCII text of exactly max_bytes, so the answer must equal the file with no
    // note at its end.
    writeAll(path, QByteArray(bytes).replace('\0', 'z').replace('\n', 'n').toBase64().left(3'000'000));
    const QByteArray text = readAll(path);
    const RunOutput read = call("ssh_read_file", {{"target", "web-1"}, {"path", path}, {"max_bytes", 3'000'000}});
    EXPECT_EQ(read.result.text.toLatin1(), text);

    writeAll(path, bytes);
    const RunOutput out = call("ssh_write_file", {{"target", "web-1"}, {"path", path}, {"content", "small"}});
    ASSERT_TRUE(out.undo);
    undo(*out.undo);
    // Comparing hashes keeps a failure message short; the values themselves would be megabytes
    // long.
    EXPECT_EQ(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));

    // One prepared call serves both snapshots: each reads the file as it is at that moment, not as
    // it was when the call was prepared.
    const Prepared p = prepare("ssh_write_file", {{"target", "web-1"}, {"path", path}, {"content", "x"}});
    writeAll(path, randomBytes(5'250'000));
    EXPECT_TRUE(test::waitForTask(p.snapshot()).has_value());
    // 5,250,000 bytes make 7,000,000 characters of base64 and are still accepted. Three more bytes
    // add one group of four characters and go past the limit.
    writeAll(path, randomBytes(5'250'003));
    try {
        test::waitForTask(p.snapshot());
        ADD_FAILURE() << "a snapshot past the limit";
    } catch (const ToolError& e) {
        EXPECT_EQ(e.description(), path + " is larger than about 5.25 MB, too large to keep for undo.");
    }
}

TEST_F(ServersPlugFiles, UploadAndDownloadStayInTheAllowedFolder)
{
    const QString source = local.filePath("report.txt");
    writeAll(source, "report\n");
    const QString target = remote.filePath("uploaded.txt");
    // The target already exists, so the upload's undo has something to put back.
    writeAll(target, "before\n");
    const RunOutput up = call("ssh_upload", {{"target", "web-1"}, {"local_path", source}, {"remote_path", target}});
    EXPECT_EQ(up.result.text, QString("Copied report.txt to web-1:%1.").arg(target));
    EXPECT_EQ(readAll(target), "report\n");
    ASSERT_TRUE(up.undo);
    undo(*up.undo);
    EXPECT_EQ(readAll(target), "before\n");
    // The upload doesn't create missing folders on the server.
    EXPECT_FALSE(failure("ssh_upload", {{"target", "web-1"}, {"local_path", source}, {"remote_path", remote.filePath("no/such/dir/x")}}).isEmpty());

    // Into a folder under the remote name; an existing file only with overwrite.
    const RunOutput down = call("ssh_download", {{"target", "web-1"}, {"remote_path", target}, {"local_path", local.path()}});
    EXPECT_EQ(down.result.text, QString("Saved %1 (7 bytes).").arg(local.filePath("uploaded.txt")));
    EXPECT_EQ(failure("ssh_download", {{"target", "web-1"}, {"remote_path", target}, {"local_path", local.path()}}),
              local.filePath("uploaded.txt") + " already exists. Pass overwrite: true to replace it.");
    // The new content has a different length, 11 bytes instead of 7, so the size in the answer
    // shows that the file really was replaced.
    writeAll(target, "longer now\n");
    EXPECT_EQ(call("ssh_download", {{"target", "web-1"}, {"remote_path", target}, {"local_path", local.path()}, {"overwrite", true}}).result.text,
              QString("Saved %1 (11 bytes).").arg(local.filePath("uploaded.txt")));

    // Names from the server are judged too.
    writeAll(remote.filePath(".env"), "SECRET=1\n");
    // local_path is only the folder here; the refused name comes from the remote path and is
    // judged after the two are joined.
    EXPECT_EQ(failure("ssh_download", {{"target", "web-1"}, {"remote_path", remote.filePath(".env")}, {"local_path", local.path()}}),
              local.path() + "/.env is a secrets file.");
    EXPECT_EQ(failure("ssh_download", {{"target", "web-1"}, {"remote_path", remote.path() + "/.."}, {"local_path", local.path()}}),
              remote.path() + "/.. does not name a file.");
    QTemporaryDir outside;
    writeAll(outside.filePath("x"), "theirs\n");
    writeAll(remote.filePath("link"), "mine\n");
    // The link lies in the allowed folder but leads out of it. The download must judge the place
    // it leads to, or it would write over the file outside.
    ASSERT_TRUE(QFile::link(outside.filePath("x"), local.filePath("link")));
    EXPECT_EQ(failure("ssh_download", {{"target", "web-1"}, {"remote_path", remote.filePath("link")}, {"local_path", local.path()}}),
              local.path() + "/link is outside the allowed folders.");
    EXPECT_EQ(readAll(outside.filePath("x")), "theirs\n");
}

} // namespace
