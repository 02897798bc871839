#pragma once

#include "platform/Result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tmk {

// An on-device language model: whether one can be used, and one text answer per prompt from a
// fresh session with fixed instructions and no tools. This system has none, so the default
// reports itself unavailable and callers take their path without a model. Any thread.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    virtual bool available() const = 0;
    // A new session for every call: nothing of one answer reaches the next.
    virtual QCoro::Task<Result<QString>> respond(QString instructions, QString prompt) = 0;

    // The system's model: unavailable here.
    static std::shared_ptr<LanguageModel> systemDefault();
};

} // namespace tmk
