// extractText on 5 MB pages against one "<[^>]+>" replacement over the same text:
//   build/bench/html_text
// Goals: a generated page within 20x of the single replacement, an adversarial line of unclosed
// "<script" and "<a href=" starts within 40x.
#include "plugs/content/HtmlText.h"

#include <QRegularExpression>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

// Head, navigation and article come once; numbered link rows then fill the page. The size is
// tested before each append, so the last row and the closing tags end a little past 5,000,000
// characters.
QString generatedPage()
{
    QString page = QStringLiteral("<html><head><title>Bench</title><style>p { color: red; }</style></head><body>");
    page += QStringLiteral("<nav>") + QStringLiteral("<a href=\"/n\">n</a>").repeated(50) + QStringLiteral("</nav>");
    page += QStringLiteral("<article><h1>Story</h1>") + QStringLiteral("<p>A paragraph of the article text.</p>\n").repeated(200)
            + QStringLiteral("</article>");
    int links = 0;
    while (page.size() < 5'000'000) {
        page += QStringLiteral("<div class=\"a\"><div><p>Some text <a href=\"/page/%1\">link %1</a> and more.</p></div></div>\n")
                    .arg(links);
        // Rows count from 0 and the counter rises after each one, so the first script and table
        // follow row 99 and carry the number 100.
        if (++links % 100 == 0)
            page += QStringLiteral("<script>var x = %1;</script><table><tr><td>1</td><th>2</th></tr></table>\n").arg(links);
    }
    return page + QStringLiteral("</body></html>");
}

// The repeated piece is 18 characters, so 277,778 copies make 5,000,004 and the closing ">" one
// more.
QString adversarialLine()
{
    QString line;
    while (line.size() < 5'000'000)
        line += QStringLiteral("<script x<a href=\"");
    return line + QStringLiteral(">"); // one ">" at the end, so every start scans to it
}

void tagsOnly(benchmark::State& state, const QString& text)
{
    // [^>] also accepts "<", so on the adversarial line one match runs from the first "<" to the
    // final ">" and the whole text becomes a single space.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    for (auto _ : state) {
        // The copy shares its data until replace changes it, so each iteration starts from the
        // untouched text and pays for its own new string.
        QString copy = text;
        copy.replace(tag, QStringLiteral(" "));
        benchmark::DoNotOptimize(copy);
    }
}

void extract(benchmark::State& state, const QString& text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::extractText(text));
}

const QString& page()
{
    // Built on the first call, while the benchmark's arguments are evaluated, so building stays
    // outside the timed loop and both page benchmarks read the same string.
    static const QString p = generatedPage();
    return p;
}

const QString& adversarial()
{
    static const QString a = adversarialLine();
    return a;
}

void BM_PageTagsOnly(benchmark::State& s) { tagsOnly(s, page()); }
void BM_PageExtract(benchmark::State& s) { extract(s, page()); }
void BM_AdversarialTagsOnly(benchmark::State& s) { tagsOnly(s, adversarial()); }
void BM_AdversarialExtract(benchmark::State& s) { extract(s, adversarial()); }

BENCHMARK(BM_PageTagsOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageExtract)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AdversarialTagsOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AdversarialExtract)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
