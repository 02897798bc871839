#include "ui/shell/FileDialogChooser.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace tmk {

namespace {

QCoro::Task<std::optional<QString>> run(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!guard)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace

QCoro::Task<std::optional<QString>> FileDialogChooser::chooseSave(Save request)
{
    auto* dialog = new QFileDialog(nullptr, request.message, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                   request.nameFilters.join(QStringLiteral(";;")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(request.proposedName);
    co_return co_await run(dialog);
}

QCoro::Task<std::optional<QString>> FileDialogChooser::chooseOpen(Open request)
{
    auto* dialog = new QFileDialog(nullptr, QString(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                   request.nameFilters.join(QStringLiteral(";;")));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_return co_await run(dialog);
}

} // namespace tmk
