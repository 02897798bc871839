/*
 * Logs each save or open request, then answers from one queue that both kinds of panel share, so
 * answers go out in call order.
 */
#include "FakeFileChooser.h"

namespace tmk::test {

std::optional<QString> FakeFileChooser::next()
{
    if (answers.isEmpty())
        return std::nullopt;
    return answers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileChooser::chooseSave(Save request)
{
    saves.append(std::move(request));
    co_return next();
}

QCoro::Task<std::optional<QString>> FakeFileChooser::chooseOpen(Open request)
{
    opens.append(std::move(request));
    co_return next();
}

} // namespace tmk::test
