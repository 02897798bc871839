/*
 * Hashes words with their ASCII letters folded to upper case and resolves collisions by stepping
 * to the next slot, in the constructor and in the lookup alike.
 */
#include "safety/SqlWordSet.h"

namespace tmk {

namespace {

inline char16_t foldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

size_t foldedHash(QStringView word)
{
    size_t h = 1469598103934665603ull;
    for (QChar c : word) {
        h ^= foldAscii(c.unicode());
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace

SqlWordSet::SqlWordSet(std::initializer_list<const char*> words)
{
    m_words.reserve(words.size());
    for (const char* w : words)
        m_words.push_back(QString::fromLatin1(w));
    size_t slots = 8;
    // The table stays at most half full, so a probe reaches an empty slot and stops; 5 words give
    // 16 slots. A power of two lets slots - 1 serve as the mask.
    while (slots < m_words.size() * 2)
        slots *= 2;
    m_slots.assign(slots, -1);
    for (size_t i = 0; i < m_words.size(); ++i) {
        // A repeated word gets no slot of its own, so lookups return its first position.
        if (contains(m_words[i]))
            continue;
        size_t s = foldedHash(m_words[i]) & (slots - 1);
        while (m_slots[s] >= 0)
            s = (s + 1) & (slots - 1);
        m_slots[s] = int(i);
    }
}

int SqlWordSet::indexOf(QStringView word) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    size_t s = foldedHash(word) & mask;
    while (m_slots[s] >= 0) {
        if (sqlEqualsAsciiUpper(word, m_words[size_t(m_slots[s])]))
            return m_slots[s];
        s = (s + 1) & mask;
    }
    return -1;
}

QString sqlAsciiUpper(QStringView word)
{
    QString out(word.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < word.size(); ++i)
        d[i] = QChar(foldAscii(word[i].unicode()));
    return out;
}

// Only word is folded, so upper must already be in upper case: "select" matches "SELECT", but not
// the other way round.
bool sqlEqualsAsciiUpper(QStringView word, QStringView upper)
{
    if (word.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (foldAscii(word[i].unicode()) != upper[i].unicode())
            return false;
    }
    return true;
}

} // namespace tmk
