#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>
#include <vector>

namespace tmk {

// A fixed set of upper-case ASCII words, looked up without allocating. Matching folds
// ASCII letters only, as database servers do: "ı" or "ſ" never match I or S.
class SqlWordSet {
public:
    SqlWordSet(std::initializer_list<const char*> words);

    bool contains(QStringView word) const { return indexOf(word) >= 0; }
    // The word's position in the list it was built from, or -1.
    int indexOf(QStringView word) const;
    qsizetype size() const { return m_words.size(); }
    const std::vector<QString>& words() const { return m_words; }

private:
    std::vector<QString> m_words;
    std::vector<int> m_slots; // open addressing; -1 = empty, else an index into m_words
};

// ASCII-only upper-casing (other characters are kept as they are).
QString sqlAsciiUpper(QStringView word);
bool sqlEqualsAsciiUpper(QStringView word, QStringView upper);

} // namespace tmk
