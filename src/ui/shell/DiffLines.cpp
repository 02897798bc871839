#include "ui/shell/DiffLines.h"

#include <QHash>

#include <vector>

namespace tmk {

namespace {

// The removals and insertions of a minimal edit script, by linear-space bisection: each half
// of the middle snake is solved again until one side is empty.
class Differ {
public:
    Differ(const std::vector<int>& a, const std::vector<int>& b) : m_a(a), m_b(b), removed(a.size()), inserted(b.size()) {}

    void run() { diff(0, int(m_a.size()), 0, int(m_b.size())); }

private:
    const std::vector<int>& m_a;
    const std::vector<int>& m_b;

public:
    std::vector<bool> removed;
    std::vector<bool> inserted;

private:
    void diff(int aLo, int aHi, int bLo, int bHi)
    {
        while (aLo < aHi && bLo < bHi && m_a[aLo] == m_b[bLo]) {
            ++aLo;
            ++bLo;
        }
        while (aLo < aHi && bLo < bHi && m_a[aHi - 1] == m_b[bHi - 1]) {
            --aHi;
            --bHi;
        }
        if (aLo == aHi || bLo == bHi) {
            for (int i = aLo; i < aHi; ++i)
                removed[i] = true;
            for (int j = bLo; j < bHi; ++j)
                inserted[j] = true;
            return;
        }
        bisect(aLo, aHi, bLo, bHi);
    }

    void bisect(int aLo, int aHi, int bLo, int bHi)
    {
        const int n = aHi - aLo;
        const int m = bHi - bLo;
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD;
        const int length = 2 * maxD + 2;
        std::vector<int> v1(length, -1), v2(length, -1);
        v1[offset + 1] = 0;
        v2[offset + 1] = 0;
        const int delta = n - m;
        const bool front = delta % 2 != 0;
        int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (int d = 0; d < maxD; ++d) {
            for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const int k1o = offset + k1;
                int x1 = (k1 == -d || (k1 != d && v1[k1o - 1] < v1[k1o + 1])) ? v1[k1o + 1] : v1[k1o - 1] + 1;
                int y1 = x1 - k1;
                while (x1 < n && y1 < m && m_a[aLo + x1] == m_b[bLo + y1]) {
                    ++x1;
                    ++y1;
                }
                v1[k1o] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const int k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && v2[k2o] != -1 && x1 >= n - v2[k2o]) {
                        split(aLo, aHi, bLo, bHi, x1, y1);
                        return;
                    }
                }
            }
            for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const int k2o = offset + k2;
                int x2 = (k2 == -d || (k2 != d && v2[k2o - 1] < v2[k2o + 1])) ? v2[k2o + 1] : v2[k2o - 1] + 1;
                int y2 = x2 - k2;
                while (x2 < n && y2 < m && m_a[aHi - x2 - 1] == m_b[bHi - y2 - 1]) {
                    ++x2;
                    ++y2;
                }
                v2[k2o] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const int k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && v1[k1o] != -1) {
                        const int x1 = v1[k1o];
                        const int y1 = offset + x1 - k1o;
                        if (x1 >= n - x2) {
                            split(aLo, aHi, bLo, bHi, x1, y1);
                            return;
                        }
                    }
                }
            }
        }
        for (int i = aLo; i < aHi; ++i)
            removed[i] = true;
        for (int j = bLo; j < bHi; ++j)
            inserted[j] = true;
    }

    void split(int aLo, int aHi, int bLo, int bHi, int x, int y)
    {
        diff(aLo, aLo + x, bLo, bLo + y);
        diff(aLo + x, aHi, bLo + y, bHi);
    }
};

} // namespace

QList<DiffLine> diffLines(const QString& before, const QString& after)
{
    const QStringList b = before.split(QLatin1Char('\n'));
    const QStringList a = after.split(QLatin1Char('\n'));
    QHash<QString, int> ids;
    auto idOf = [&ids](const QString& line) {
        const auto found = ids.constFind(line);
        if (found != ids.constEnd())
            return found.value();
        const int id = int(ids.size());
        ids.insert(line, id);
        return id;
    };
    std::vector<int> bIds, aIds;
    bIds.reserve(b.size());
    aIds.reserve(a.size());
    for (const QString& line : b)
        bIds.push_back(idOf(line));
    for (const QString& line : a)
        aIds.push_back(idOf(line));
    Differ differ(bIds, aIds);
    differ.run();

    QList<DiffLine> out;
    qsizetype i = 0, j = 0;
    while (out.size() < diffLineCap) {
        while (i < b.size() && differ.removed[i] && out.size() < diffLineCap)
            out.append({b[i++], QLatin1Char('-')});
        if (out.size() >= diffLineCap || (i >= b.size() && j >= a.size()))
            break;
        if (j < a.size() && differ.inserted[j]) {
            out.append({a[j++], QLatin1Char('+')});
            continue;
        }
        if (j < a.size())
            out.append({a[j], QLatin1Char(' ')});
        ++i;
        ++j;
    }
    return out;
}

} // namespace tmk
