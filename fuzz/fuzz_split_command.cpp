// Command lines from AI apps, split into words: no word is ever empty, and a line without quotes
// or backslashes splits exactly at its blanks and tabs.
#include "tools/SplitCommand.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList words = tmk::splitCommand(line);
    for (const QString& word : words) {
        if (word.isEmpty())
            std::abort();
    }
    if (!line.contains(QLatin1Char('"')) && !line.contains(QLatin1Char('\'')) && !line.contains(QLatin1Char('\\'))) {
        QString spaced = line;
        spaced.replace(QLatin1Char('\t'), QLatin1Char(' '));
        if (words != spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            std::abort();
    }
    return 0;
}
