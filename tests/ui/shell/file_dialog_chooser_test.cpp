// The file dialogs behind the file chooser: opened without a nested loop, answered by the user.
#include "ui/shell/FileDialogChooser.h"

#include <QApplication>
#include <QCoroTask>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Looks the dialog up among the application's top-level widgets and returns null when none is
// showing. Hidden dialogs are skipped, so one that was already answered isn't taken for the
// current one.
QFileDialog* shownDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

TEST(FileDialogChooser, SaveAndOpenAnswerWithThePathOrNothing)
{
    QTemporaryDir dir;
    tmk::FileDialogChooser chooser;

    // Save: the proposed name is filled in; accepting gives the path.
    std::optional<std::optional<QString>> saved;
    // The captures live in the named lambda, not in the coroutine, so the lambda must stay in
    // scope until the answer has arrived.
    auto save = [&]() -> QCoro::Task<> {
        tmk::FileChooser::Save request;
        request.proposedName = QStringLiteral("Tandemark Backup 2026-03-01.json");
        request.message = QStringLiteral("Saved here");
        request.nameFilters = QStringList{QStringLiteral("JSON (*.json)")};
        // The outer optional is filled once the await returns, the inner one only if a path was
        // chosen. That keeps "still waiting" apart from "cancelled".
        saved = co_await chooser.chooseSave(request);
    };
    // Runs up to the await and returns with the dialog already visible, as the next lines check.
    save();
    QFileDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(saved.has_value()) << "the call is waiting, not blocking";
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->setDirectory(dir.path());
    dialog->selectFile(dir.filePath(QStringLiteral("out.json")));
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog keeps accept() protected
    // The coroutine may resume only through the event loop, so the answer is polled for up to five
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 5000);
    EXPECT_EQ(*saved, dir.filePath(QStringLiteral("out.json")));

    // Open, cancelled.
    std::optional<std::optional<QString>> opened;
    auto open = [&]() -> QCoro::Task<> {
        tmk::FileChooser::Open request;
        request.nameFilters = QStringList{QStringLiteral("JSON (*.json)")};
        opened = co_await chooser.chooseOpen(request);
    };
    open();
    QTRY_VERIFY_WITH_TIMEOUT(shownDialog() != nullptr, 5000);
    EXPECT_EQ(shownDialog()->fileMode(), QFileDialog::ExistingFile);
    shownDialog()->reject();
    QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 5000);
    // The call has finished, but the inner optional is empty: that is how a cancel reads.
    EXPECT_EQ(*opened, std::nullopt);
}

} // namespace
