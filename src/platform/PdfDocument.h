#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

// A PDF read through poppler-cpp: its title, page count and text layer. Any thread; each value
// owns its copy of the bytes.
namespace tmk {

class PdfDocument {
public:
    // Fails for bytes that are no PDF, a damaged one, or one locked by a password.
    static Result<PdfDocument> open(QByteArray bytes);

    int pageCount() const { return m_pageCount; }
    QString title() const { return m_title; }
    // The pages' text joined by line feeds; empty when the document has no text layer.
    QString text() const { return m_text; }

private:
    int m_pageCount = 0;
    QString m_title;
    QString m_text;
};

} // namespace tmk
