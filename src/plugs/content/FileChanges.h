#pragma once

#include <QByteArray>
#include <QString>

// The file-system steps of the files plug, each on resolved paths that hold no link, each
// throwing ToolError with the sentence for the AI app. Blocking: called on a worker thread.
namespace tmk::filechanges {

// An item (of any type, a link too) stands at the path.
bool exists(const QString& path);
bool isFolder(const QString& path);

// The bytes of a regular file, opened without following a final link and without waiting on a
// FIFO; "<name> is not a regular file." for anything else. `limit` >= 0 stops reading there and
// sets `truncated`.
QByteArray readRegular(const QString& path, qint64 limit = -1, bool* truncated = nullptr);

// Makes every missing folder above the path.
void makeParents(const QString& path);

// Replaces or creates the file in one step: a new file beside it (the old file's mode, else
// 0666 less the umask), written, synced and renamed over the target. A link at the target is
// replaced, never written through.
void writeAtomically(const QString& path, const QByteArray& bytes);

// Moves an item to a place where nothing stands, never replacing what appears there meanwhile.
// Across file systems the copy is made whole before the source is removed.
void moveItem(const QString& from, const QString& to);

// Moves an item to the user's Trash with its .trashinfo (QFile::moveToTrash: the home Trash in
// $XDG_DATA_HOME, or the .Trash-<uid> of another mount); the item's new path.
QString trashItem(const QString& path);
// The home Trash's "files" folder; and the .trashinfo of an item in a Trash (empty when there is
// none).
QString trashFilesFolder();
QString trashInfoFor(const QString& trashedPath);

// Removes a file or link that the plug created; a folder is never removed.
void removeCreatedFile(const QString& path);

} // namespace tmk::filechanges
