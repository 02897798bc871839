#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// Plain text out of rich documents: Word (.docx, WordprocessingML, and .doc through catdoc),
// OpenDocument text, RTF (and .rtfd folders) and HTML. Paragraphs become lines, tabs and breaks
// stay. Any thread; blocking (catdoc runs as a child process).
namespace tmk {

class RichTextReader {
public:
    struct Options {
        QString catdoc;                      // the .doc reader; empty: "catdoc" on the PATH
        qint64 maxEntryBytes = 64'000'000;   // an archive entry unpacking past this is refused
    };

    // The extensions read here: docx, doc, rtf, rtfd, odt, html, htm, webarchive, wordml.
    static const QSet<QString>& extensions();
    // `path` is where the bytes came from (catdoc reads it again); `name` is shown in the error.
    static Result<QString> read(const QByteArray& bytes, const QString& extension, const QString& path, const Options& options);
    static Result<QString> readRtfdFolder(const QString& folder);

    static QString rtfText(const QByteArray& rtf);
    static QString htmlText(const QString& html);
    static QString decodeEntities(const QString& text);
    static QString failedText(const QString& name) { return QStringLiteral("Could not read ") + name + QStringLiteral(" as a document."); }
};

} // namespace tmk
