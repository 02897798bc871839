/*
 * Supplies a default model that reports itself unavailable and answers each prompt with a failed
 * result, so callers get a usable object and need no null check.
 */
#include "platform/LanguageModel.h"

namespace tmk {

std::shared_ptr<LanguageModel> LanguageModel::systemDefault()
{
    struct Unavailable final : LanguageModel {
        bool available() const override { return false; }
        QCoro::Task<Result<QString>> respond(QString, QString) override
        {
            co_return fail(QStringLiteral("No language model is available on this computer."));
        }
    };
    static const std::shared_ptr<LanguageModel> model = std::make_shared<Unavailable>();
    return model;
}

} // namespace tmk
