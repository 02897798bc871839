/*
 * Plays back scripted password answers, and compares a checked password with the one the test set,
 * recording each use.
 */
#include "FakeOwnerParts.h"

#include "platform/Threads.h"

namespace tmk::test {

QCoro::Task<std::shared_ptr<TypedPassword>> FakePasswordPrompt::ask(QString message, QString problem)
{
    asked.append({message, problem});
    // A script that has run out counts as a cancel: the same null result as an entry without a
    // value.
    if (answers.isEmpty())
        co_return std::shared_ptr<TypedPassword>();
    const std::optional<QByteArray> answer = answers.takeFirst();
    if (!answer)
        co_return std::shared_ptr<TypedPassword>();
    auto password = std::make_shared<TypedPassword>(*answer);
    handedOut.append(password);
    co_return password;
}

PamCheck::Outcome FakePamCheck::check(const QByteArray& password)
{
    ++calls;
    if (isMainThread())
        ranOnMainThread = true;
    if (unavailable)
        return Outcome::Unavailable;
    return password == rightPassword ? Outcome::Accepted : Outcome::Rejected;
}

} // namespace tmk::test
