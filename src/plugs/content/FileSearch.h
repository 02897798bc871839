#pragma once

#include "tools/MCPToolResult.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The run of files_search: our own bounded walk of the allowed folders, one after another,
// matching every word of the query against the name or the text of each file, ignoring case and
// diacritics. Links, special files, hidden entries, secret names and Tandemark's own files are
// passed over and never opened. Blocking: runs on a worker thread.
namespace tmk {

class FileSearch {
public:
    struct Options {
        qint64 folderDeadlineMs = 20000;               // per allowed folder; what was found counts
        qint64 maxContentBytes = 2'000'000;            // larger files match by name only
        std::function<void(const QString&)> walkLog;   // each folder entered; empty: none
        QStringList ownPaths;                          // resolved; never entered
    };

    // `folders` are resolved by the guard; kind is lower-cased or empty; limit below 1 counts as 1.
    static MCPToolResult run(const QStringList& folders, const QString& kind, const QString& query, qint64 limit,
                             const Options& options);

    // Lower-cased, with the combining marks of a decomposed text dropped: "März" → "marz".
    static QString fold(const QString& text);
    // Whether a name is of the kind by its extension (or, for "folder", by being one); an unknown
    // kind matches everything.
    static bool isKind(const QString& kind, const QString& name, bool folder);
};

} // namespace tmk
