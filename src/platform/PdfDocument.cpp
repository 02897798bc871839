/*
 * Reads the title, page count and text out of a PDF in one pass. Only these extracted values are
 * kept; the poppler document ends with the call.
 */
#include "platform/PdfDocument.h"

#include <QStringList>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

namespace tmk {

namespace {

QString fromUstring(const poppler::ustring& text)
{
    const poppler::byte_array bytes = text.to_utf8();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

void quiet(const std::string&, void*) {}

} // namespace

Result<PdfDocument> PdfDocument::open(QByteArray bytes)
{
    // poppler writes its complaints about damaged files to standard error.
    static std::once_flag silenced;
    // The error function is set for the whole process, so once is enough, even with several
    // threads opening documents.
    std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });

    poppler::byte_array data(bytes.begin(), bytes.end());
    std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&data));
    if (!document || document->is_locked())
        return fail(QStringLiteral("Could not open the PDF."));
    PdfDocument pdf;
    pdf.m_pageCount = document->pages();
    pdf.m_title = fromUstring(document->get_title());
    QStringList pages;
    for (int i = 0; i < pdf.m_pageCount; ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        // A page that cannot be created adds no text but still counts in `m_pageCount`.
        if (page)
            pages.append(fromUstring(page->text()));
    }
    QString text = pages.join(QLatin1Char('\n'));
    // Blank pages still bring separators: three of them give two line feeds, which trim to nothing
    // and become an empty text. Otherwise the text is kept untrimmed.
    pdf.m_text = text.trimmed().isEmpty() ? QString() : text;
    return pdf;
}

} // namespace tmk
