// Prints every row of the classifier bypass tables with its verdict, as Markdown, for a
// reviewer to read:  verdicts_driver > classifier-verdicts.md
#include "safety/VerdictReport.h"

#include <cstdio>

int main()
{
    const QByteArray text = tmk::test::bypass::report().toUtf8();
    return std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) ? 0 : 1;
}
