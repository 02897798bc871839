/*
 * Picks one of three results by length and model: text of at most 4000 characters comes back
 * unchanged, longer text goes to the model in chunks, and the keyword filter takes over when the
 * model is unavailable or leaves no usable answer. Chunks are asked one after another, so their
 * answers join in text order. Either filtered result opens with a line that quotes the question
 * and gives counts.
 */
#include "plugs/content/LocalCondenser.h"

#include "platform/Graphemes.h"
#include "platform/Words.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace tmk {

namespace {

// The grapheme boundaries of a text, so chunks are cut by characters, never inside one.
QList<qsizetype> boundaries(const QString& text, qsizetype maxCount)
{
    // Entry i is the QString offset where character i starts, so the list holds one more entry
    // than characters found, and an empty text gives just 0.
    QList<qsizetype> result{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (result.size() <= maxCount) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        result.append(next);
    }
    return result;
}

} // namespace

LocalCondenser::LocalCondenser(std::shared_ptr<LanguageModel> model)
    : m_model(model ? std::move(model) : LanguageModel::systemDefault())
{
}

QString LocalCondenser::prompt(const QString& question, const QString& chunk)
{
    return QStringLiteral("Question: ") + question + QStringLiteral("\n\nOutput:\n") + chunk
        + QStringLiteral("\n\nList only the lines and facts relevant to the question.");
}

QCoro::Task<QString> LocalCondenser::condense(QString text, QString question)
{
    const qsizetype length = graphemes::count(text);
    if (length <= passThroughLength)
        co_return text;
    if (!m_model->available())
        co_return matchingLines(text, question);

    // Starts stop below 80000 but the last chunk may run past it, hence the extra chunk length.
    // For 85000 characters the starts are 0, 9000 up to 72000, and the last chunk ends at 81000;
    // the model sees nothing after that.
    const QList<qsizetype> cuts = boundaries(text, chunkStartLimit + chunkLength);
    const qsizetype readable = qsizetype(cuts.size()) - 1; // characters found, up to the limit
    const qsizetype n = std::min(readable, chunkStartLimit);
    QStringList answers;
    for (qsizetype start = 0; start < n; start += chunkLength) {
        const qsizetype end = std::min(start + chunkLength, readable);
        const QString chunk = text.mid(cuts[start], cuts[end] - cuts[start]);
        // Built apart: g++ 12 mishandles temporaries handed to a coroutine inside co_await.
        auto responding = m_model->respond(instructions(), prompt(question, chunk));
        const Result<QString> answer = co_await responding;
        // A failed chunk costs only its own facts; the others are still asked.
        if (!answer.ok())
            continue;
        const QString trimmed = answer.value().trimmed();
        if (trimmed.startsWith(QLatin1String("NONE")))
            continue;
        answers.append(trimmed);
    }
    // Unlike the chunks, this searches the whole text.
    if (answers.isEmpty())
        co_return matchingLines(text, question);
    co_return QStringLiteral("Condensed on this computer for \"") + question + QStringLiteral("\" (original ")
        + QString::number(length) + QStringLiteral(" characters):\n") + answers.join(QLatin1Char('\n'));
}

QString LocalCondenser::matchingLines(const QString& output, const QString& question)
{
    QStringList keywords;
    // Words of one or two characters would match nearly everywhere.
    for (const QString& word : splitIntoWords(question.toLower())) {
        if (graphemes::count(word) > 2)
            keywords.append(word);
    }
    if (keywords.isEmpty())
        return graphemes::prefix(output, 20000);
    const QStringList lines = output.split(QLatin1Char('\n'));
    const qsizetype total = lines.size();
    std::set<qsizetype> marked;
    for (qsizetype i = 0; i < total; ++i) {
        const QString lower = lines[i].toLower();
        for (const QString& keyword : keywords) {
            if (lower.contains(keyword)) {
                marked.insert(std::max<qsizetype>(0, i - 1));
                marked.insert(i);
                marked.insert(std::min<qsizetype>(total - 1, i + 1));
                break;
            }
        }
    }
    if (marked.empty())
        return graphemes::prefix(output, 8000);
    // Neighbours count towards the 400 too, and the earliest lines win.
    const qsizetype shown = std::min<qsizetype>(qsizetype(marked.size()), 400);
    QStringList selected;
    for (qsizetype index : marked) {
        if (selected.size() == shown)
            break;
        selected.append(lines[index]);
    }
    return QStringLiteral("Lines matching \"") + question + QStringLiteral("\" (") + QString::number(shown)
        + QStringLiteral(" of ") + QString::number(total) + QStringLiteral("):\n") + selected.join(QLatin1Char('\n'));
}

} // namespace tmk
