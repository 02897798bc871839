// The alert that asks before synced settings loosen this computer's: texts, style, buttons, and
// its answer reaching the Store through the hook. Offscreen.
#include "state/StoreFixture.h"
#include "support/RecordingRelay.h"

#include "state/SharedJSON.h"
#include "ui/settings/SafetyChangeAlert.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

using tmk::SafetyChangeAlert;

namespace {

// Opens stores that take part in sync, feeds them a payload as if from another computer, and finds
// the alert this raises. It keeps the relay as a member, so the store and the test use the same
// one.
class SafetyChangeAlertTest : public tmk::test::StoreFixture {
protected:
    // Can be called more than once in a test. Each call opens the same folder again but with a
    // fresh key-value store, so what the last store wrote to the folder is still there unless the
    // test removes it.
    tmk::Store& openSynced()
    {
        // The old store goes first. Assigning the new one alone would build it while the old one
        // is still open on the same folder.
        store.reset();
        tmk::Store::Options options;
        options.dataFolder = folder();
        options.clock = [this] { return now; };
        options.keyValueStore = new tmk::test::MemoryKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(true); };
        options.relay = &relay;
        store = std::make_unique<tmk::Store>(std::move(options));
        return *store;
    }
    // Another computer's payload that lifts the pause.
    QByteArray unpausing(const tmk::Store& s)
    {
        // Starts from the store's own payload, so the pause is the one field changed and the one
        // thing the alert has to name.
        tmk::SyncPayload payload = s.syncPayload();
        payload.paused = false;
        return tmk::sharedJSON::encode(payload.toJson()).value();
    }
    // The confirmation hook hands back no widget, so the alert is looked up among the top-level
    // ones. An alert that is closed but not yet deleted is hidden and skipped; with none showing
    // the result is null.
    static SafetyChangeAlert* shownAlert()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<SafetyChangeAlert*>(w); alert && alert->isVisible())
                return alert;
        return nullptr;
    }
    tmk::test::RecordingRelay relay;
};

TEST_F(SafetyChangeAlertTest, TextsStyleAndButtons)
{
    // Two names, to show how they are joined in the text: "safety defaults, plugs".
    SafetyChangeAlert alert({QStringLiteral("safety defaults"), QStringLiteral("plugs")});
    EXPECT_EQ(alert.text(), QStringLiteral("Apply safety settings from another computer?"));
    EXPECT_EQ(alert.informativeText(),
              QStringLiteral("Settings that came through the sync folder would allow more than this computer does now: "
                             "safety defaults, plugs. Apply them only if you changed them yourself on one of your computers."));
    EXPECT_EQ(alert.icon(), QMessageBox::Warning);
    ASSERT_EQ(alert.buttons().size(), 2);
    EXPECT_EQ(alert.buttons().first(), alert.applyButton()) << "Apply comes first";
    EXPECT_EQ(alert.applyButton()->text(), QStringLiteral("Apply"));
    EXPECT_EQ(alert.keepButton()->text(), QStringLiteral("Keep Current Settings"));
    EXPECT_EQ(alert.defaultButton(), alert.keepButton()) << "Return never loosens";
    EXPECT_EQ(alert.escapeButton(), alert.keepButton());

    // open() returns at once with the alert up, window-modal; neither key applies.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        // The same alert is opened three times, so an answer from one round must not leave
        // applied() set for the next.
        alert.open();
        EXPECT_TRUE(alert.isVisible());
        EXPECT_EQ(alert.windowModality(), Qt::WindowModal);
        QTest::keyClick(&alert, key);
        EXPECT_FALSE(alert.isVisible()) << key;
        EXPECT_FALSE(alert.applied()) << key;
    }
}

TEST_F(SafetyChangeAlertTest, TheAnswerReachesTheStore)
{
    for (const bool apply : {true, false}) {
        SCOPED_TRACE(apply ? "Apply" : "Keep Current Settings");
        // Both rounds share one folder. Without this the second would start from the state the
        // first one saved.
        QFile::remove(statePath());
        tmk::Store& s = openSynced();
        // The store has to be paused first, or the payload would have nothing to loosen and no
        // alert would come up.
        s.setPaused(true);
        s.setSafetyChangeConfirmation(SafetyChangeAlert::confirmation());
        s.applySyncPayload(unpausing(s));
        // No events are run in between: the alert is already up when applySyncPayload() returns.
        SafetyChangeAlert* alert = shownAlert();
        ASSERT_NE(alert, nullptr) << "the held change was asked";
        EXPECT_TRUE(alert->informativeText().contains(QLatin1String(": the pause switch.")));
        EXPECT_TRUE(s.paused()) << "nothing applies before the answer";
        QTest::mouseClick(apply ? alert->applyButton() : alert->keepButton(), Qt::LeftButton);
        // The answer reaches the store through the event loop, so this polls for up to five
        // seconds instead of checking at once.
        QTRY_VERIFY_WITH_TIMEOUT(s.heldSafetyChanges().isEmpty(), 5000);
        // Apply takes the payload's false; Keep leaves the true set above.
        EXPECT_EQ(s.paused(), !apply);
        QTRY_VERIFY_WITH_TIMEOUT(shownAlert() == nullptr, 5000);
        // Deletes the closed alert now, so it is gone before the next round looks for its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
