#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

// Plain text out of rich documents: Word (.docx, WordprocessingML, and .doc through catdoc),
// OpenDocument text, RTF (and .rtfd folders) and HTML. Paragraphs become lines, tabs and breaks
// stay. Each failure is failedText with its reason.
namespace tmk {

class RichTextReader {
public:
    struct Options {
        qint64 maxEntryBytes = 100'000'000;   // an archive entry unpacking past this is refused
    };

    // The extensions read here: docx, doc, rtf, rtfd, odt, html, htm, webarchive, wordml.
    static const QSet<QString>& extensions();
    // Every kind but .doc, which readWordFile reads. `name` is shown in the failure. Any thread;
    // blocking.
    static Result<QString> read(const QByteArray& bytes, const QString& extension, const QString& name, const Options& options);
    static Result<QString> readRtfdFolder(const QString& folder);
    // A Word file through catdoc (`catdoc`; empty: /usr/bin/catdoc), at most 30 s. catdoc reads
    // a private copy of `bytes`: given the file's own path it would open whatever stands there by
    // then. Main thread; the copy is written on a worker.
    static QCoro::Task<Result<QString>> readWordFile(QByteArray bytes, QString name, QString catdoc);

    static QString rtfText(const QByteArray& rtf);
    // The text of WordprocessingML (w:) or OpenDocument (text:) XML, at most `maxCharacters`
    // (maxTextCharacters); a failure names what is wrong.
    static Result<QString> officeXmlText(const QByteArray& xml, bool openDocument, qsizetype maxCharacters);
    static QString htmlText(const QString& html);
    static QString failedText(const QString& name, const QString& reason)
    {
        return name + QStringLiteral(" could not be read as a document (") + reason + QStringLiteral(").");
    }

    // No use reads more: every cut is far shorter.
    static constexpr qsizetype maxTextCharacters = 100'000'000;
};

} // namespace tmk
