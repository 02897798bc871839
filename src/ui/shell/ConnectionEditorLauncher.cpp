/*
 * Holds the one registered launcher in a function-local static, created on first use. shared()
 * lends a plain pointer, so callers should not keep it across a setShared().
 */
#include "ui/shell/ConnectionEditorLauncher.h"

namespace tmk {

namespace {

std::shared_ptr<ConnectionEditorLauncher>& registered()
{
    static std::shared_ptr<ConnectionEditorLauncher> launcher;
    return launcher;
}

} // namespace

ConnectionEditorLauncher* ConnectionEditorLauncher::shared()
{
    return registered().get();
}

void ConnectionEditorLauncher::setShared(std::shared_ptr<ConnectionEditorLauncher> launcher)
{
    registered() = std::move(launcher);
}

} // namespace tmk
