#pragma once

#include "platform/FileChooser.h"

#include <QList>

namespace tmk::test {

// Answers each panel with the next queued path (none: cancelled) and keeps the requests.
class FakeFileChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> chooseSave(Save request) override;
    QCoro::Task<std::optional<QString>> chooseOpen(Open request) override;

    QList<std::optional<QString>> answers;
    QList<Save> saves;
    QList<Open> opens;

private:
    std::optional<QString> next();
};

} // namespace tmk::test
