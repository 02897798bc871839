#pragma once

#include <QString>

// Sentences of an undo that found its file changed and left it alone, shared by every plug that
// puts files back (on this computer or on a server).
namespace tmk::undotexts {

// The record's copy of the old bytes does not decode.
inline QString damagedCopy(const QString& path)
{
    return QStringLiteral("The saved copy of ") + path + QStringLiteral(" is damaged, so Tandemark left the file as it is.");
}

// A folder stands where the undo would remove a file.
inline QString folderNow(const QString& path)
{
    return path + QStringLiteral(" is a folder now, so Tandemark left it as it is.");
}

} // namespace tmk::undotexts
