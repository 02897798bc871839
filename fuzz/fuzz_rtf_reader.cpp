// RTF from files on this computer: any bytes read without a crash, never more characters than
// bytes, and a text without RTF's special characters comes out as it stands.
#include "platform/RichTextReader.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray rtf(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = tmk::RichTextReader::rtfText(rtf);
    if (text.size() > rtf.size())
        std::abort();
    const bool special = rtf.contains('\\') || rtf.contains('{') || rtf.contains('}') || rtf.contains('\n') || rtf.contains('\r');
    if (!special && text != QString::fromLatin1(rtf).trimmed())
        std::abort();
    return 0;
}
