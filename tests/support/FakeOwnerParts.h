#pragma once

#include "platform/PamCheck.h"
#include "platform/PasswordPrompt.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace tmk::test {

// A prompt that answers from a script: each entry is a typed password, or none for "Cancel".
// It keeps every buffer it handed out, so a test can see that it was wiped.
class FakePasswordPrompt : public PasswordPrompt {
public:
    struct Asked {
        QString message;
        QString problem;
    };

    bool showable = true;
    QList<std::optional<QByteArray>> answers;
    QList<Asked> asked;
    QList<std::shared_ptr<TypedPassword>> handedOut;

    bool canShow() const override { return showable; }
    QCoro::Task<std::shared_ptr<TypedPassword>> ask(QString message, QString problem) override;
};

// A PAM stand-in: accepts one password, or says it cannot check. Records the thread it ran on.
class FakePamCheck : public PamCheck {
public:
    QByteArray rightPassword;
    bool unavailable = false;
    std::atomic<int> calls{0};
    std::atomic<bool> ranOnMainThread{false};

    Outcome check(const QByteArray& password) override;
};

} // namespace tmk::test
