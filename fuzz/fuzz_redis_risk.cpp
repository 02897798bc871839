// Redis commands from AI apps, as words (the input split at NUL bytes).
#include "safety/RedisCommandRisk.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList words;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    // Runs one step past the last byte, so the end of the input closes the last word. The test for
    // k == size comes first and keeps data[k] in bounds.
    for (size_t k = 0; k <= size; ++k) {
        if (k == size || data[k] == 0) {
            // An empty word before a NUL is kept, an empty one at the very end is not: "GET", NUL,
            // NUL, "a" gives three words, but "GET", NUL gives one.
            if (k > start || k < size)
                words.append(QString::fromUtf8(text + start, qsizetype(k - start)));
            start = k + 1;
        }
    }
    const tmk::RedisCommandRisk risk = tmk::classifyRedisCommand(words);
    if (risk.reason.isEmpty())
        std::abort();
    // Leaves out the command name, so a reported key must be one of the arguments. qMin keeps the
    // start iterator valid when there are no words.
    const QSet<QString> given(words.cbegin() + qMin<qsizetype>(1, words.size()), words.cend());
    for (const QString& key : tmk::redisKeysTouched(words)) {
        if (!given.contains(key))
            std::abort();
    }
    return 0;
}
