// The phone relay's two trust alerts: their words, style and buttons, opened without a nested loop.
#include "ui/approvals/RelayAlerts.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"

#include <QApplication>
#include <QCoroTask>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Must come out unchanged inside both texts, since the user compares it with the code on the
// phone.
const QString code = QStringLiteral("1A2B-3C4D-5E6F-7081-92A3-B4C5-D6E7-F809");

// Compares the strings without opening a box. The typographic quotes and the arrows are part of
// the expected text, so a change of punctuation fails as well.
TEST(RelayAlerts, TextsWordForWord)
{
    const tmk::TrustAlertTexts offer = tmk::offerTrustTexts(QStringLiteral("Test Phone"), code);
    EXPECT_EQ(offer.message, QStringLiteral("Let \u201CTest Phone\u201D approve changes on this computer?"));
    EXPECT_EQ(offer.informative,
              QStringLiteral("The companion app on \u201CTest Phone\u201D uses the same sync folder. To answer approvals "
                             "from it, check that it shows the code ")
                  + code
                  + QStringLiteral(" (Settings \u203A This device), then trust it. Only trust devices you own. You can "
                                   "change this any time in Settings \u203A Approvals."));
    EXPECT_EQ(offer.yes, "Trust");
    EXPECT_EQ(offer.no, "Not Now");
    EXPECT_EQ(offer.icon, QMessageBox::Information);

    const tmk::TrustAlertTexts ask = tmk::askTrustTexts(QStringLiteral("Test Phone"), code);
    EXPECT_EQ(ask.message, QStringLiteral("Trust approvals from \u201CTest Phone\u201D?"));
    EXPECT_EQ(ask.informative,
              QStringLiteral("This device just approved a request. Check that the companion app on it shows the code ")
                  + code
                  + QStringLiteral(" (Settings \u203A This device). Only trust devices you own: a trusted device can "
                                   "approve changes on this computer."));
    EXPECT_EQ(ask.yes, "Trust and Approve");
    EXPECT_EQ(ask.no, "Don't Trust");
    EXPECT_EQ(ask.icon, QMessageBox::Warning);
}

// Finds the alert among the application's top-level windows, since the calls under test don't hand
// out the box. Hidden boxes are passed over, so one already answered in an earlier row isn't taken
// for the current one.
QMessageBox* openBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

TEST(RelayAlerts, TheFirstButtonIsYesAndTheAlertIsWindowModalWithoutALoop)
{
    struct Row {
        bool offer;
        const char* button;
        bool expected;
    };
    for (const Row& row : {Row{true, "trustYes", true}, Row{true, "trustNo", false}, Row{false, "trustYes", true},
                           Row{false, "trustNo", false}}) {
        std::optional<bool> answer;
        // The lambda takes parameters and captures nothing: it is a temporary, gone at the end of
        // this statement, while the coroutine lives on with its parameters in its own frame. `out`
        // refers to `answer`, which outlives the wait below.
        auto task = [](bool offer, std::optional<bool>& out) -> QCoro::Task<> {
            const QString name = QStringLiteral("Test Phone");
            if (offer) {
                const bool yes = co_await tmk::offerToTrustDevice(name, code);
                out = yes;
            } else {
                const bool yes = co_await tmk::askToTrustDevice(name, code);
                out = yes;
            }
        }(row.offer, answer);
        // open() returned at once: the box is up and nothing has answered.
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(answer.has_value());
        // The objectName is checked instead of the label, because the two alerts word their yes
        // button differently.
        EXPECT_EQ(box->buttons().first()->objectName(), "trustYes");
        EXPECT_EQ(box->defaultButton()->objectName(), "trustYes");
        auto* button = box->findChild<QPushButton*>(QString::fromLatin1(row.button));
        ASSERT_NE(button, nullptr);
        // The click lets the waiting coroutine go on, and qWaitFor keeps events running until it
        // has stored the answer, for 5 seconds at most.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
        EXPECT_EQ(*answer, row.expected);
    }
}

} // namespace
