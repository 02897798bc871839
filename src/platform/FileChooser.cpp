/*
 * Keeps the one process-wide chooser in a function-local static, which install replaces and
 * current hands out, putting in an empty slot a chooser whose tasks finish at once with no path.
 */
#include "platform/FileChooser.h"

namespace tmk {

namespace {

class CancellingChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> chooseSave(Save) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseOpen(Open) override { co_return std::nullopt; }
};

std::shared_ptr<FileChooser>& installed()
{
    static std::shared_ptr<FileChooser> chooser;
    return chooser;
}

} // namespace

void FileChooser::install(std::shared_ptr<FileChooser> chooser)
{
    installed() = std::move(chooser);
}

std::shared_ptr<FileChooser> FileChooser::current()
{
    if (!installed())
        installed() = std::make_shared<CancellingChooser>();
    return installed();
}

} // namespace tmk
