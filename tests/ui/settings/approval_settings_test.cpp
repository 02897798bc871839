// The approvals settings page: the switches and sound over real ApprovalPrefs on a private
// defaults file, the waiting time and outcome over a real Store, the device rows over fake
// lists, the per-app modes, and nothing written by a redraw. Offscreen.
#include "SettingsFixture.h"

#include "platform/UserDefaults.h"
#include "safety/ApprovalPrefs.h"
#include "ui/settings/ApprovalSettings.h"
#include "ui/shell/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using tmk::ApprovalPrefs;
using tmk::ApprovalSettings;
using tmk::ApprovalSettingsModel;
using tmk::ClientMode;
using tmk::ClientSettings;
using tmk::TrustedDevice;

namespace {

// Two lists that behave as the relay and the trusted list do: trust moves a device over.
class FakeDevices : public tmk::ApprovalDevices {
public:
    QList<TrustedDevice> announced() const override { return pending; }
    QList<TrustedDevice> trusted() const override { return kept; }
    // The id is taken out of both lists before the append, so trusting a device twice leaves one
    // entry, moved to the end. The signal comes last because listeners read the lists again when
    // they get it.
    void trust(const TrustedDevice& device) override
    {
        pending.removeIf([&](const TrustedDevice& d) { return d.id == device.id; });
        kept.removeIf([&](const TrustedDevice& d) { return d.id == device.id; });
        kept.append(device);
        Q_EMIT changed();
    }
    // Removing does not put the device back among the announced ones, and changed is sent even if
    // no entry had that id.
    void remove(const QString& id) override
    {
        kept.removeIf([&](const TrustedDevice& d) { return d.id == id; });
        Q_EMIT changed();
    }
    // Tests fill these lists directly. Doing so sends no signal, so they must emit changed
    // themselves before the page can follow.
    QList<TrustedDevice> pending;
    QList<TrustedDevice> kept;
};

// The moment is chosen to fall on different dates: 23:30 UTC on March 5 is 00:30 on March 6 in
// Berlin. A date formatted in the wrong zone is therefore one day off.
TrustedDevice device(const QString& id, const QByteArray& key)
{
    return {id, id + QStringLiteral("'s iPhone"), key, QDateTime(QDate(2025, 3, 5), QTime(23, 30), Qt::UTC)};
}

class ApprovalSettingsTest : public tmk::test::SettingsFixture {
protected:
    void SetUp() override
    {
        // The base opens the store first. The defaults must exist before prefs, which is built on
        // a reference to them.
        SettingsFixture::SetUp();
        defaults = std::make_unique<tmk::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        prefs = std::make_unique<ApprovalPrefs>(*defaults);
    }
    void TearDown() override
    {
        // The page was given references to the store, prefs and devices, so it goes before the
        // base closes the store. A test that made no page deletes a null pointer, which does
        // nothing.
        delete page;
        SettingsFixture::TearDown();
    }
    // Call this before check() or combo(), which search under page. Anything a test wants present
    // from the start, such as a stored sound or timeout, is set before this call.
    ApprovalSettings* makePage()
    {
        ApprovalSettings::Options options;
        options.calendar = berlin();
        // Records the sound's name in place of playing it, so a test can compare what would have
        // been heard.
        options.play = [this](const QString& name) { played.append(name); };
        page = new ApprovalSettings(*store, *prefs, devices, std::move(options));
        page->resize(720, 1100);
        page->show();
        return page;
    }
    QCheckBox* check(const char* name) { return child<QCheckBox>(page, QString::fromLatin1(name)); }
    QComboBox* combo(const char* name) { return child<QComboBox>(page, QString::fromLatin1(name)); }
    // Qt emits activated for a user's choice but not for setCurrentIndex, so it is sent by hand to
    // act as the user. The settle() lets redraws and deferred deletes finish, after which widget
    // pointers taken earlier may be stale.
    static void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        settle();
    }

    // Declared before defaults so that the folder is still there when defaults is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<tmk::UserDefaults> defaults;
    std::unique_ptr<ApprovalPrefs> prefs;
    FakeDevices devices;
    QStringList played;
    ApprovalSettings* page = nullptr;
};

TEST_F(ApprovalSettingsTest, SwitchesWriteAtOnceAndAWriteElsewhereShowsWithoutEcho)
{
    makePage();
    struct Case {
        const char* name;
        QString key;
        bool initially;
    };
    // All but "remind" start switched on with an empty defaults file, so the loop covers clicks in
    // both directions.
    const QList<Case> cases{
        {"showPanel", ApprovalPrefs::showPanelKey, true},
        {"notify", ApprovalPrefs::notifyKey, true},
        {"sendToPhone", ApprovalPrefs::sendToPhoneKey, true},
        {"remind", ApprovalPrefs::remindKey, false},
        {"timeSensitive", ApprovalPrefs::timeSensitiveKey, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.name)->isChecked(), c.initially) << c.name;
        check(c.name)->click();
        EXPECT_EQ(defaults->boolValue(c.key), !c.initially) << c.name;
        // A second UserDefaults reads the same file afresh. It shows that the click had already
        // written to disk, which the value held in memory could not prove.
        EXPECT_EQ(tmk::UserDefaults(defaults->filePath()).boolValue(c.key), !c.initially) << "on disk: " << c.name;
    }
    EXPECT_EQ(check("timeSensitive")->text(), QStringLiteral("Break through Do Not Disturb (time-sensitive)"));

    QSignalSpy writes(prefs.get(), &ApprovalPrefs::changed);
    // The loop left notify off, so setting it to true is a real change. With no settle()
    // afterwards, the checkbox has to follow within this call.
    prefs->setNotify(true);
    EXPECT_TRUE(check("notify")->isChecked());
    EXPECT_EQ(writes.count(), 1) << "the redraw writes nothing back";
    EXPECT_EQ(saveCount(), 0) << "the store is not touched";
}

TEST_F(ApprovalSettingsTest, SoundPickerAndPlay)
{
    // Set before the page is built, so the picker has to start from the stored value and not from
    // its first entry.
    prefs->setSound(QStringLiteral("None"));
    makePage();
    QToolButton* play = child<QToolButton>(page, QStringLiteral("play"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Play"));
    EXPECT_EQ(combo("sound")->count(), 10);
    EXPECT_EQ(combo("sound")->itemText(9), QStringLiteral("None"));
    EXPECT_EQ(combo("sound")->currentText(), QStringLiteral("None"));
    // With "None" there is nothing to play, so the button is off until a real sound is chosen.
    EXPECT_FALSE(play->isEnabled());
    // Index 0 is "Glass" and index 9 is "None", which makes ten entries in all.
    choose(combo("sound"), 0);
    EXPECT_EQ(prefs->sound(), QStringLiteral("Glass"));
    EXPECT_EQ(defaults->text(ApprovalPrefs::soundKey), QStringLiteral("Glass"));
    EXPECT_TRUE(play->isEnabled());
    play->click();
    EXPECT_EQ(played, QStringList{QStringLiteral("Glass")});

    // A name no entry stands for: no entry, kept.
    prefs->setSound(QStringLiteral("Basso"));
    // An index of -1 leaves the picker blank. Falling back to some entry could write that entry
    // over the stored name, which the next check rules out.
    EXPECT_EQ(combo("sound")->currentIndex(), -1);
    EXPECT_EQ(prefs->sound(), QStringLiteral("Basso"));
}

TEST_F(ApprovalSettingsTest, WaitingTimeAndOutcome)
{
    // 45 seconds matches no entry of the picker, so the page has to show a blank choice and leave
    // the value alone.
    store->setApprovalTimeout(45);
    saves->clear();
    makePage();
    EXPECT_EQ(combo("wait")->currentIndex(), -1);
    store->updateSafetyDefaults([](tmk::SafetyDefaults& d) { d.authForProdWrites = true; }); // a redraw
    settle();
    EXPECT_EQ(store->approvalTimeout(), 45) << "no redraw rewrites it";
    // The update above caused a save of its own; clearing here lets the counts below cover just
    // the choices made on the page.
    saves->clear();
    choose(combo("wait"), 3);
    EXPECT_EQ(combo("wait")->currentText(), QStringLiteral("5 minutes"));
    // The fourth entry, 5 minutes, is stored in seconds: 5 × 60 = 300.
    EXPECT_EQ(store->approvalTimeout(), 300);
    EXPECT_EQ(saveCount(), 1);

    const tmk::SafetyDefaults before = store->safetyDefaults();
    QLabel* caption = child<QLabel>(page, QStringLiteral("outcomeCaption"));
    EXPECT_EQ(caption->text(), ApprovalSettingsModel::declineCaption());
    choose(combo("outcome"), 1);
    // Comparing the whole struct, and not one field, shows that choosing an outcome changes
    // nothing else, including the authForProdWrites set earlier.
    tmk::SafetyDefaults expected = before;
    expected.timeoutOutcome = tmk::TimeoutOutcome::Approve;
    EXPECT_EQ(store->safetyDefaults(), expected);
    EXPECT_EQ(caption->text(), QStringLiteral("Unanswered changes run on their own. Destructive actions and anything that "
                                              "needs your password are still declined."));
    // The riskier outcome is marked by colour as well as by words, and the colour must go again
    // once declining is chosen.
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), tmk::Theme::amber());
    choose(combo("outcome"), 0);
    EXPECT_EQ(caption->text(), QStringLiteral("Unanswered requests are declined and the AI app is told so. This is the safest choice."));
    EXPECT_NE(caption->palette().color(QPalette::WindowText), tmk::Theme::amber());
    // One save for the waiting time and one for each of the two outcome choices.
    EXPECT_EQ(saveCount(), 3);
}

TEST_F(ApprovalSettingsTest, DevicesTrustAndRemove)
{
    // The two calls share the id "a" and differ in the key, so the code follows the key. The
    // device "new" below has the key "abc" too and shows the same code as the second call.
    EXPECT_EQ(ApprovalSettingsModel::deviceCode(device(QStringLiteral("a"), QByteArray())),
              QStringLiteral("E3B0-C442-98FC-1C14-9AFB-F4C8-996F-B924"));
    EXPECT_EQ(ApprovalSettingsModel::deviceCode(device(QStringLiteral("a"), QByteArrayLiteral("abc"))),
              QStringLiteral("BA78-16BF-8F01-CFEA-4141-40DE-5DAE-2223"));

    makePage();
    QLabel* none = child<QLabel>(page, QStringLiteral("noDevices"));
    EXPECT_TRUE(none->isVisibleTo(page));
    EXPECT_EQ(none->text(), QStringLiteral("None yet. Open Tandemark on your iPhone or iPad (the same sync folder); this "
                                           "computer then asks whether to trust it."));
    devices.kept = {device(QStringLiteral("old"), QByteArrayLiteral("k1"))};
    devices.pending = {device(QStringLiteral("new"), QByteArrayLiteral("abc"))};
    // The lists were filled directly, so the signal is sent by hand to make the page read them.
    Q_EMIT devices.changed();
    settle();
    EXPECT_FALSE(none->isVisibleTo(page));
    QWidget* announced = child<QWidget>(page, QStringLiteral("announced-new"));
    EXPECT_EQ(child<QLabel>(announced, QStringLiteral("deviceLine"))->text(),
              QStringLiteral("Not trusted yet \u00b7 check it shows code BA78-16BF-8F01-CFEA-4141-40DE-5DAE-2223"));

    child<QPushButton>(announced, QStringLiteral("trustDevice"))->click();
    settle();
    // A plain findChild, because child() would record a failure for the missing row that is
    // expected here. The settle() before it matters: a row removed with deleteLater can still be
    // found until the deferred delete runs.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("announced-new")));
    // An assertion that stops the test, since last() on an empty list is not allowed.
    ASSERT_EQ(devices.kept.size(), 2);
    EXPECT_EQ(devices.kept.last().id, QStringLiteral("new")) << "at the end of the trusted rows";
    QWidget* trusted = child<QWidget>(page, QStringLiteral("trusted-new"));
    EXPECT_EQ(child<QLabel>(trusted, QStringLiteral("deviceLine"))->text(),
              QStringLiteral("Code BA78-16BF-8F01-CFEA-4141-40DE-5DAE-2223 \u00b7 trusted Mar 6, 2025"))
        << "23:30 UTC is the next day in Berlin";

    child<QPushButton>(trusted, QStringLiteral("removeDevice"))->click();
    // The row for "old" is looked up after the first removal has been handled, not before, so a
    // redraw in between cannot leave this line with a deleted widget.
    child<QPushButton>(child<QWidget>(page, QStringLiteral("trusted-old")), QStringLiteral("removeDevice"))->click();
    settle();
    EXPECT_TRUE(devices.kept.isEmpty());
    EXPECT_TRUE(none->isVisibleTo(page));
    // Trust belongs to the device lists, so none of these steps may cause a save of the store.
    EXPECT_EQ(saveCount(), 0);
}

TEST_F(ApprovalSettingsTest, ModesPerApp)
{
    makePage();
    EXPECT_TRUE(child<QLabel>(page, QStringLiteral("noApps"))->isVisibleTo(page));
    addApps({QStringLiteral("cursor"), QStringLiteral("claude")});
    ClientSettings blocked = *store->client(QStringLiteral("claude"));
    // Blocking the app and turning a plug off gives the record values that differ from a fresh
    // one, so a mode change that dropped them would show in the comparison below.
    blocked.blocked = true;
    blocked.disabledPlugs = {QStringLiteral("web")};
    store->upsertClient(blocked);
    settle();
    // Read back from the store, not taken from the local copy, so that whatever the store set
    // while saving is part of the expected value.
    const ClientSettings before = *store->client(QStringLiteral("claude"));
    saves->clear();
    // Created after the setup writes, so the count starts at zero for the redraws.
    QSignalSpy upserts(store.get(), &tmk::Store::allClientsChanged);

    // A publish and a device change redraw without writing.
    store->updateSafetyDefaults([](tmk::SafetyDefaults& d) { d.authForProdWrites = true; });
    Q_EMIT devices.changed();
    settle();
    EXPECT_EQ(upserts.count(), 0);

    QWidget* row = child<QWidget>(page, QStringLiteral("client-claude"));
    EXPECT_EQ(child<QComboBox>(row, QStringLiteral("mode"))->width(), 220);
    // The fixture's clock moves on a minute, so the new updatedAt cannot be mistaken for the one
    // from the earlier upsert.
    now = now.addSecs(60);
    choose(child<QComboBox>(row, QStringLiteral("mode")), 3);
    EXPECT_EQ(upserts.count(), 1);
    ClientSettings expected = before;
    expected.mode = ClientMode::Trusted;
    expected.updatedAt = now;
    EXPECT_EQ(*store->client(QStringLiteral("claude")), expected) << "only the mode and updatedAt changed";
    // Looked up again because the redraw after the choice may have replaced the row, leaving the
    // old pointer dangling.
    row = child<QWidget>(page, QStringLiteral("client-claude"));
    EXPECT_EQ(child<QLabel>(row, QStringLiteral("modeCaption"))->text(), QStringLiteral("Changes on dev and staging run without asking."));
    EXPECT_EQ(unreachable(page), QStringList());
}

} // namespace
