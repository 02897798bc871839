/*
 * Runs the changing file tools, files_write, files_move and files_trash, against real files and
 * then takes their effects back through the undo record a call leaves. A test sets up files under
 * the fixture's home, sends the call, and compares the reply, the bytes on disk and the record.
 * Handing the record to undo gives its summary when the step worked and a text starting with
 * "undo: " when it was refused; a refusal while the tool runs starts with "run: " instead. Where
 * something has to change between approval and run, the call is split into prepare and
 * runPrepared, with the change made in between.
 */
#include "FilesFixture.h"

#include "plugs/content/FileChanges.h"
#include "plugs/content/LocalPathGuard.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

class FilesChangeTest : public test::FilesFixture {
protected:
    QString trashFiles() const { return filechanges::trashFilesFolder(); }
    // Built from the parent of the files folder, since the Trash keeps items and records side by
    // side: items in T/files, records in T/info. An item's record has the item's name plus
    // ".trashinfo".
    QString trashInfo() const { return QFileInfo(trashFiles()).path() + "/info"; }
};

TEST_F(FilesChangeTest, AWriteAndItsUndoPutTheOldBytesBackOrRemoveTheNewFile)
{
    const QString a = at("Documents/a.txt");
    write(a, "0123456789");
    // The text has five characters, but é takes two bytes in UTF-8, so the reply counts 6 bytes.
    Call replaced = call("files_write", {{"path", "~/Documents/a.txt"}, {"content", QString::fromUtf8("héllo")}});
    EXPECT_EQ(replaced.result.text, "Saved ~/Documents/a.txt (6 bytes).");
    EXPECT_EQ(read(a), QByteArray("h\xc3\xa9llo"));
    // ASSERT and not EXPECT, because the lines below dereference the optional record.
    ASSERT_TRUE(replaced.undo);
    EXPECT_EQ(replaced.undo->kind, UndoRecord::Kind::localFile);
    EXPECT_EQ(replaced.undo->connectionName, "This computer");
    EXPECT_TRUE(replaced.undo->connectionID.isNull());
    // The record holds the absolute path, although the call was given the ~ form.
    EXPECT_EQ(replaced.undo->filePath, a);
    EXPECT_EQ(replaced.undo->summary, "Restore the previous a.txt");
    EXPECT_EQ(undo(*replaced.undo), "Restore the previous a.txt");
    EXPECT_EQ(read(a), "0123456789");

    // A new file in a folder not there yet: the folder is made, undo removes only the file.
    Call created = call("files_write", {{"path", "~/Documents/new/sub/n.txt"}, {"content", "n"}});
    EXPECT_EQ(created.result.text, "Saved ~/Documents/new/sub/n.txt (1 bytes).");
    ASSERT_TRUE(created.undo);
    // A record without fileContent means there was no file before the write, so undo removes the
    // file where it would otherwise restore bytes. The summary changes from Restore to Remove to
    // match.
    EXPECT_FALSE(created.undo->fileContent);
    EXPECT_EQ(created.undo->summary, "Remove n.txt");
    EXPECT_EQ(undo(*created.undo), "Remove n.txt");
    EXPECT_FALSE(exists(at("Documents/new/sub/n.txt")));
    EXPECT_TRUE(QFileInfo(at("Documents/new/sub")).isDir());

    // Undo of a created file where a folder now stands leaves the folder.
    Call again = call("files_write", {{"path", "~/Documents/f"}, {"content", "f"}});
    ASSERT_TRUE(again.undo);
    // The file has to go first: write needs a folder named f for keep.txt, and a folder cannot be
    // made where a file stands.
    QFile::remove(at("Documents/f"));
    write(at("Documents/f/keep.txt"), "k");
    EXPECT_EQ(undo(*again.undo), "undo: ~/Documents/f is a folder now, so Tandemark left it as it is.");
    EXPECT_EQ(read(at("Documents/f/keep.txt")), "k");
}

TEST_F(FilesChangeTest, AWriteKeepsTheModeAndTheLinkAndCopiesOnlyUpToTheCap)
{
    const QString secretish = at("Documents/private.txt");
    write(secretish, "old");
    ::chmod(QFile::encodeName(secretish).constData(), 0600);
    EXPECT_EQ(call("files_write", {{"path", "~/Documents/private.txt"}, {"content", "new"}}).result.text,
              "Saved ~/Documents/private.txt (3 bytes).");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(secretish).constData(), &st), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
    // that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A path reached through a link: the target is replaced, the link stays.
    write(at("Documents/real/t.txt"), "target");
    link(at("Documents/real/t.txt"), at("Documents/alias.txt"));
    Call through = call("files_write", {{"path", "~/Documents/alias.txt"}, {"content", "changed"}});
    // The reply names the resolved target and not the alias from the call, so the user reads which
    // file really changed.
    EXPECT_EQ(through.result.text, "Saved ~/Documents/real/t.txt (7 bytes).");
    EXPECT_EQ(read(at("Documents/real/t.txt")), "changed");
    EXPECT_TRUE(QFileInfo(at("Documents/alias.txt")).isSymLink());

    const QString big = at("Documents/big.bin");
    write(big, QByteArray(FilesPlug::maxUndoBytes, 'x'));
    EXPECT_TRUE(call("files_write", {{"path", "~/Documents/big.bin"}, {"content", "s"}}).undo) << "exactly the cap keeps its undo point";
    // The write above left a single byte in the file, so it is filled again, this time one byte
    // past the cap.
    write(big, QByteArray(FilesPlug::maxUndoBytes + 1, 'x'));
    Call bigger = call("files_write", {{"path", "~/Documents/big.bin"}, {"content", "s"}});
    EXPECT_EQ(bigger.result.text, "Saved ~/Documents/big.bin (1 bytes).");
    // Past the cap the write still goes through, with neither an undo record nor a snapshot error:
    // a file too big to copy is an expected case and not a failure.
    EXPECT_FALSE(bigger.undo);
    EXPECT_TRUE(bigger.snapshotError.isEmpty());

    // The preview shows the old text, or says the old file is binary.
    write(at("Documents/img.bin"), QByteArray("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    // The ten bytes include 0x89, 0xff and 0xfe in places where UTF-8 does not allow them, so the
    // old content has no faithful text form to show.
    auto prepared = prepare("files_write", {{"path", "~/Documents/img.bin"}, {"content", "text"}});
    ASSERT_TRUE(prepared.value);
    auto preview = test::await(prepared.value->preview());
    // Two layers are checked: the awaited result may hold no value, and the value is itself
    // optional. Only then may the lines below dereference both.
    ASSERT_TRUE(preview.value && *preview.value);
    EXPECT_EQ((*preview.value)->summary, "Replace ~/Documents/img.bin");
    EXPECT_EQ((*preview.value)->before, "(binary file)");
    EXPECT_EQ((*preview.value)->after, "text");
}

TEST_F(FilesChangeTest, AnUnreadableOldFileOrADamagedUndoPointNeverDeletesAnything)
{
    const QString a = at("Documents/a.txt");
    write(a, "keep me");
    FilesPlug::Options options;
    // Stands in for reading the old bytes and fails on any path, so the write meets a file whose
    // content cannot be saved for undo.
    options.snapshotReader = [](const QString&) -> Result<QByteArray> { return fail("Permission denied"); };
    makePlug(std::move(options));
    Call c = call("files_write", {{"path", "~/Documents/a.txt"}, {"content", "new"}});
    // The write is not stopped by this; the file reads "new" at the end of the test. The error is
    // reported and no record is made, because a record without fileContent would look like that of
    // a created file, and its undo would delete a.txt.
    EXPECT_EQ(c.snapshotError, "Permission denied");
    EXPECT_FALSE(c.undo);

    UndoRecord damaged;
    damaged.kind = UndoRecord::Kind::localFile;
    damaged.filePath = a;
    // The characters * and ! are outside the base64 alphabet. Qt's plain fromBase64 skips such
    // characters and would return some bytes anyway, so undo has to notice the damage itself
    // before it writes. It must not take the content for absent either, as that leads to a
    // removal.
    damaged.fileContent = QStringLiteral("not*base64!");
    damaged.summary = "Restore the previous a.txt";
    EXPECT_EQ(undo(damaged), "undo: The saved copy of ~/Documents/a.txt is damaged, so Tandemark left the file as it is.");
    EXPECT_EQ(read(a), "new");
}

TEST_F(FilesChangeTest, AMoveAndItsUndoNeverReplaceWhatStandsThere)
{
    const QString a = at("Documents/a.txt");
    const QString b = at("Documents/old/b.txt");
    write(a, "a");
    // The folder "old" does not exist yet, so the move has to make it.
    Call moved = call("files_move", {{"from", "~/Documents/a.txt"}, {"to", "~/Documents/old/b.txt"}});
    EXPECT_EQ(moved.result.text, "Moved to ~/Documents/old/b.txt.");
    ASSERT_TRUE(moved.undo);
    // A move is recorded as three lines: the word move, where the item is now, and where undo
    // should put it. The order is that of the way back, so b comes before a.
    EXPECT_EQ(moved.undo->filePath, "move\n" + b + "\n" + a);
    EXPECT_EQ(moved.undo->summary, "Move b.txt back");
    EXPECT_EQ(read(b), "a");

    // A new file now stands at the old place. Undo refuses and leaves both files alone, and the
    // same record works once the place is free again.
    write(a, "new a");
    EXPECT_EQ(undo(*moved.undo), "undo: Something already exists at " + a + ".");
    EXPECT_EQ(read(b), "a");
    QFile::remove(a);
    EXPECT_EQ(undo(*moved.undo), "Move b.txt back");
    EXPECT_EQ(read(a), "a");
    EXPECT_FALSE(exists(b));

    // A destination made while the call waited is refused at the run.
    auto prepared = prepare("files_move", {{"from", "~/Documents/a.txt"}, {"to", "~/Documents/c.txt"}});
    ASSERT_TRUE(prepared.value);
    // Prepare found the destination free, so this file is met only if the run looks again just
    // before moving.
    write(at("Documents/c.txt"), "someone else's");
    EXPECT_EQ(runPrepared(*prepared.value).result.text, "run: ~/Documents/c.txt already exists.");
    EXPECT_EQ(read(at("Documents/c.txt")), "someone else's");
    EXPECT_EQ(read(a), "a");
}

TEST_F(FilesChangeTest, AMoveToAnotherFileSystemKeepsTheSourceUntilTheCopyIsWhole)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/tmk-files-XXXXXX"));
    struct stat here {}, there {};
    // A rename cannot cross file systems, so a move between two devices has to copy and then
    // delete. That path is reached only when the two st_dev values differ; otherwise the test is
    // skipped.
    if (!shm.isValid() || ::stat(QFile::encodeName(docs()).constData(), &here) != 0
        || ::stat(QFile::encodeName(shm.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system as the test's folder";
    // The second folder must be allowed too, or the guard would refuse the destination before any
    // copying starts.
    store->setAllowedFolders({docs(), shm.path()});
    write(at("Documents/tree/a.txt"), "a");
    write(at("Documents/tree/sub/b.txt"), "b");
    Call moved = call("files_move", {{"from", "~/Documents/tree"}, {"to", shm.path() + "/tree"}});
    EXPECT_EQ(moved.result.text, "Moved to " + shm.path() + "/tree.");
    EXPECT_EQ(read(shm.path() + "/tree/sub/b.txt"), "b");
    EXPECT_FALSE(exists(at("Documents/tree")));
    ASSERT_TRUE(moved.undo);
    // Undo crosses the file systems again in the other direction, so copy and delete are exercised
    // both ways.
    EXPECT_EQ(undo(*moved.undo), "Move tree back");
    EXPECT_EQ(read(at("Documents/tree/a.txt")), "a");
    EXPECT_FALSE(exists(shm.path() + "/tree"));

    // A copy that cannot be made whole leaves the source as it was.
    write(at("Documents/fifo-dir/a.txt"), "a");
    // A named pipe has no content to copy like a regular file, which makes the copy of this folder
    // fail as a whole.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("Documents/fifo-dir/pipe")).constData(), 0600), 0);
    const MCPToolResult failed = call("files_move", {{"from", "~/Documents/fifo-dir"}, {"to", shm.path() + "/fifo-dir"}}).result;
    EXPECT_EQ(failed.text, "run: Could not move ~/Documents/fifo-dir to " + shm.path() + "/fifo-dir: operation not supported.");
    EXPECT_EQ(read(at("Documents/fifo-dir/a.txt")), "a");
    EXPECT_FALSE(exists(shm.path() + "/fifo-dir"));
    // Hidden entries are listed as well, so a partial copy under a dot name would show up. The
    // earlier tree was moved back, so the folder must be empty here.
    const QStringList left = QDir(shm.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
}

TEST_F(FilesChangeTest, TrashThenUndoPutsTheFileBackAndRemovesItsInfo)
{
    // No Trash yet, nor the data folder that holds it: the item still goes there, never under
    // the working folder.
    ASSERT_FALSE(exists(QFileInfo(QFileInfo(trashFiles()).path()).path()));
    const QString a = at("Documents/a.txt");
    write(a, "a");
    Call trashed = call("files_trash", {{"path", "~/Documents/a.txt"}});
    EXPECT_EQ(trashed.result.text, "Moved a.txt to the Trash.");
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(read(trashFiles() + "/a.txt"), "a");
    const QByteArray info = read(trashInfo() + "/a.txt.trashinfo");
    // Only the start is compared, because the deletion time differs from run to run.
    EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(a) + "\nDeletionDate=")) << info.toStdString();
    ASSERT_TRUE(trashed.undo);
    // Trashing is recorded in the same three-line form as a move, with the place in the Trash as
    // the source, so undo can handle it as a move back.
    EXPECT_EQ(trashed.undo->filePath, "move\n" + trashFiles() + "/a.txt\n" + a);
    EXPECT_EQ(trashed.undo->summary, "Put a.txt back");

    // A second item of the same name gets its own place in the Trash.
    write(a, "second");
    Call second = call("files_trash", {{"path", "~/Documents/a.txt"}});
    ASSERT_TRUE(second.undo);
    // The test does not fix the name chosen for the second item. It reads the name from the record
    // and requires only that it lies in the Trash and is not a.txt.
    const QStringList parts = second.undo->filePath.split('\n');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], "move");
    EXPECT_EQ(QFileInfo(parts[1]).path(), trashFiles());
    EXPECT_NE(parts[1], trashFiles() + "/a.txt");
    EXPECT_EQ(parts[2], a);
    const QString secondInfo = trashInfo() + "/" + QFileInfo(parts[1]).fileName() + ".trashinfo";
    EXPECT_TRUE(exists(secondInfo));

    EXPECT_EQ(undo(*second.undo), "Put a.txt back");
    EXPECT_EQ(read(a), "second");
    EXPECT_FALSE(exists(secondInfo));
    EXPECT_TRUE(exists(trashInfo() + "/a.txt.trashinfo")) << "the other item's record stays";
    // The second item was put back at this path. It must go, or undo of the first would be refused
    // because something stands there.
    QFile::remove(a);
    EXPECT_EQ(undo(*trashed.undo), "Put a.txt back");
    EXPECT_EQ(read(a), "a");
    EXPECT_FALSE(exists(trashInfo() + "/a.txt.trashinfo"));

    UndoRecord unknown = *trashed.undo;
    // This form holds only the original path and no place in the Trash, so undo cannot know what
    // to move and tells the user instead.
    unknown.filePath = "trash\n" + a;
    EXPECT_EQ(undo(unknown), "undo: The file is in the Trash; put it back from the file manager.");
}

TEST_F(FilesChangeTest, AFolderSwappedForALinkWhileTheCallWaitedReachesNothing)
{
    // This folder lies in the home but not under ~/Documents, so the guard refuses a path that
    // resolves into it.
    QDir().mkpath(at("outside"));
    write(at("Documents/dir/a.txt"), "a");
    struct Row {
        const char* tool;
        QJsonObject arguments;
    };
    // files_move appears twice, with the swapped folder once as the source and once as the
    // destination.
    const std::vector<Row> rows{
        {"files_write", {{"path", "~/Documents/dir/a.txt"}, {"content", "x"}}},
        {"files_move", {{"from", "~/Documents/dir/a.txt"}, {"to", "~/Documents/b.txt"}}},
        {"files_move", {{"from", "~/Documents/b0.txt"}, {"to", "~/Documents/dir/new.txt"}}},
        {"files_trash", {{"path", "~/Documents/dir/a.txt"}}},
        {"files_read", {{"path", "~/Documents/dir/a.txt"}}},
        {"files_list", {{"path", "~/Documents/dir"}}},
    };
    write(at("Documents/b0.txt"), "b0");
    for (const Row& row : rows) {
        auto prepared = prepare(row.tool, row.arguments);
        ASSERT_TRUE(prepared.value) << row.tool << prepared.error.toStdString();
        // The swap happens after prepare has accepted the real folder. At the run the same path
        // leads to ~/outside, and the refusal names that resolved path, which shows it was
        // resolved anew.
        ASSERT_TRUE(QDir(at("Documents/dir")).removeRecursively());
        link(at("outside"), at("Documents/dir"));
        write(at("outside/a.txt"), "outside");
        const QString result = runPrepared(*prepared.value).result.text;
        EXPECT_TRUE(result.startsWith("run: ~/outside")) << row.tool << " " << result.toStdString();
        // The exact listing catches a file moved in, one taken away, and a leftover temporary
        // file, hidden or not.
        EXPECT_EQ(QDir(at("outside")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"a.txt"}) << row.tool;
        EXPECT_EQ(read(at("outside/a.txt")), "outside") << row.tool;
        // Removing a link deletes the link itself and not the folder it points to. The real folder
        // is then rebuilt, so the next row starts from the same state.
        QFile::remove(at("Documents/dir"));
        write(at("Documents/dir/a.txt"), "a");
    }

    // Swapped for a link that stays inside: still not the place the user approved.
    auto inside = prepare("files_write", {{"path", "~/Documents/dir/a.txt"}, {"content", "x"}});
    ASSERT_TRUE(inside.value);
    ASSERT_TRUE(QDir(at("Documents/dir")).removeRecursively());
    write(at("Documents/other/a.txt"), "other");
    link(at("Documents/other"), at("Documents/dir"));
    // ~/Documents/other is allowed, so the check on allowed folders would let this pass. The
    // refusal has to come from comparing the path resolved now with the one settled at prepare.
    EXPECT_EQ(runPrepared(*inside.value).result.text, "run: " + FilesPlug::changedText(at("Documents/dir/a.txt")));
    EXPECT_EQ(read(at("Documents/other/a.txt")), "other");
    QFile::remove(at("Documents/dir"));
    write(at("Documents/dir/a.txt"), "a");

    // Undo writes only where the record says, and only while that place is unchanged.
    Call written = call("files_write", {{"path", "~/Documents/dir/a.txt"}, {"content", "x"}});
    ASSERT_TRUE(written.undo);
    ASSERT_TRUE(QDir(at("Documents/dir")).removeRecursively());
    // The swap now comes after a finished write, so undo meets a record whose path leads elsewhere
    // and must resolve it again before restoring.
    link(at("outside"), at("Documents/dir"));
    const QString refused = undo(*written.undo);
    EXPECT_TRUE(refused.startsWith("undo: ~/outside/a.txt is outside the folders")) << refused.toStdString();
    EXPECT_EQ(read(at("outside/a.txt")), "outside");
}

} // namespace
