#pragma once

#include "platform/LanguageModel.h"
#include "tools/OutputCondenser.h"

#include <QString>

#include <memory>

namespace tmk {

// Shrinks a long tool output to what answers the AI app's question: the language model's lines
// and facts chunk by chunk, or, without a model or when it finds nothing, the lines holding the
// question's words with their neighbours. Never fails. Any thread; keeps no state between calls.
class LocalCondenser final : public OutputCondenser {
public:
    // Null: LanguageModel::systemDefault().
    explicit LocalCondenser(std::shared_ptr<LanguageModel> model = nullptr);

    QCoro::Task<QString> condense(QString text, QString question) override;
    // The keyword filter: pure.
    static QString matchingLines(const QString& output, const QString& question);

    static constexpr qsizetype passThroughLength = 4000;
    static constexpr qsizetype chunkLength = 9000;
    static constexpr qsizetype chunkStartLimit = 80000;
    static QString instructions()
    {
        return QStringLiteral("You extract facts from tool output. Quote exact lines, numbers, names and errors. "
                              "Never invent anything. If nothing is relevant, answer NONE.");
    }
    static QString prompt(const QString& question, const QString& chunk);

private:
    std::shared_ptr<LanguageModel> m_model;
};

} // namespace tmk
