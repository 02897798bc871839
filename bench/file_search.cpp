// The bounded file search on generated trees. nameSearch: a 50,000-file tree searched by name
// only (contents are not read, as for files over the content limit), against a plain
// QDirIterator walk of the same tree; goal within 1.5x. textSearch: 2,000 small text files
// whose names never match, so each is opened and its text searched, against walking the tree
// and reading every file whole; goal within 2x.
#include "plugs/content/FileSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        perror("write");
    ::close(fd);
}

struct Fixture {
    QTemporaryDir dir;
    QString names; // 25 folders x 20 folders x 100 files
    QString texts; // 20 folders x 100 files of about 1.5 KB
    qint64 nameFiles = 0;

    Fixture()
    {
        const QString root = QDir(dir.path()).canonicalPath();
        names = root + "/names";
        texts = root + "/texts";
        static const char* patterns[] = {"Report %1.txt", "notes-%1.md", "IMG_%1.JPG", "Café menu %1.pdf", "main%1.cpp"};
        for (int top = 0; top < 25; ++top) {
            for (int sub = 0; sub < 20; ++sub) {
                const QString folder = QStringLiteral("%1/Project %2/part-%3").arg(names).arg(top).arg(sub);
                QDir().mkpath(folder);
                for (int i = 0; i < 100; ++i) {
                    // One file in 5,000 is named after the query.
                    const int n = (top * 20 + sub) * 100 + i;
                    const QString name = n % 5000 == 7 ? QStringLiteral("Invoice %1.pdf").arg(n)
                                                       : QString::fromUtf8(patterns[n % 5]).arg(n);
                    writeFile(folder + '/' + name, "x\n");
                    ++nameFiles;
                }
            }
        }
        QByteArray line = "The quick brown fox jumps over the lazy dog; Grüße aus München, 2026-01-01 12:00:00 ok\n";
        for (int folder = 0; folder < 20; ++folder) {
            const QString path = QStringLiteral("%1/folder %2").arg(texts).arg(folder);
            QDir().mkpath(path);
            for (int i = 0; i < 100; ++i) {
                QByteArray text = line.repeated(16);
                if ((folder * 100 + i) % 400 == 3)
                    text.append("Tracking number for the marmalade order: 42\n");
                writeFile(path + QStringLiteral("/note %1.txt").arg(i), text);
            }
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void nameSearch(benchmark::State& state)
{
    Fixture& f = fixture();
    tmk::FileSearch::Options options;
    options.folderDeadlineMs = 600000;
    options.maxContentBytes = 0; // every file is larger: names only
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::FileSearch::run({f.names}, QString(), QStringLiteral("invoice"), 200, options));
}

void nameWalkBaseline(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        qint64 entries = 0;
        QDirIterator it(f.names, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++entries;
        }
        benchmark::DoNotOptimize(entries);
    }
}

void textSearch(benchmark::State& state)
{
    Fixture& f = fixture();
    tmk::FileSearch::Options options;
    options.folderDeadlineMs = 600000;
    for (auto _ : state)
        benchmark::DoNotOptimize(tmk::FileSearch::run({f.texts}, QString(), QStringLiteral("marmalade"), 200, options));
}

void textReadBaseline(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        qint64 bytes = 0;
        QDirIterator it(f.texts, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(nameSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(nameWalkBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(textSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(textReadBaseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both searches must find what the trees hold, or they would measure something else.
    tmk::FileSearch::Options options;
    options.maxContentBytes = 0;
    const tmk::MCPToolResult byName = tmk::FileSearch::run({fixture().names}, QString(), QStringLiteral("invoice"), 200, options);
    const tmk::MCPToolResult byText = tmk::FileSearch::run({fixture().texts}, QString(), QStringLiteral("marmalade"), 200, {});
    const qsizetype nameHits = byName.structured.value_or(QJsonObject()).value("paths").toArray().size();
    const qsizetype textHits = byText.structured.value_or(QJsonObject()).value("paths").toArray().size();
    if (nameHits != 10 || textHits != 5) {
        fprintf(stderr, "unexpected hits: %d by name, %d by text\n", int(nameHits), int(textHits));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
