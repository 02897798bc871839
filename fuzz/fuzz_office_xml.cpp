// The XML of Word and OpenDocument files (the first byte picks which): read without a crash,
// within the text bound whatever the space counts say, and a document with no paragraph element
// gives no text.
#include "platform/RichTextReader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool openDocument = (data[0] & 1) != 0;
    const QByteArray xml(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // A smaller bound than the files plug's keeps each run quick; the bounding is the same.
    constexpr qsizetype bound = 100'000;
    const tmk::Result<QString> text = tmk::RichTextReader::officeXmlText(xml, openDocument, bound);
    if (!text.ok())
        return 0;
    if (text.value().size() > bound)
        std::abort();
    // Paragraphs are p (and OpenDocument's headings h) elements: their names need those letters.
    const bool paragraphs = xml.contains('p') || (openDocument && xml.contains('h'));
    if (!paragraphs && !text.value().isEmpty())
        std::abort();
    return 0;
}
