// The updater's channel, version texts and last check, with and without an update controller,
// and the "Updates" section and menu item that show them.
#include "ShellFixture.h"

#include "platform/AppInfo.h"
#include "platform/UserDefaults.h"
#include "ui/shell/TandemarkMenu.h"
#include "ui/shell/UpdatesSection.h"
#include "ui/shell/Updater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace tmk::test {
namespace {

// The fixture's clock is in UTC, so a fixed zone and locale keep the date texts equal on each
// machine. Berlin is one hour ahead of UTC in December, so 14:05 on the clock reads as 15:05.
const QTimeZone kZone("Europe/Berlin");
const QLocale kLocale(QLocale::English, QLocale::UnitedStates);

// A controller whose settings the test sees and sets.
struct FakeController : UpdateController {
    int checks = 0;
    bool canCheck = true;
    bool automatic = false;
    // Decides whether the section has a download switch at all; the field downloads is the state
    // of that switch.
    bool allowsDownloads = true;
    bool downloads = false;
    std::optional<QDateTime> last;
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    bool allowsAutomaticUpdates() const override { return allowsDownloads; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return last; }
};

// Inside this namespace the fixture's name hides the class under test, which is why the tests
// write tmk::Updater in full. The fixture plays both neighbours of the updater: it supplies the
// defaults, the clock and the controller, and it keeps the delegate so that a test can call back
// as the framework would.
class Updater : public ::testing::Test {
protected:
    QString path() const { return folder.filePath(QStringLiteral("defaults.json")); }
    // Made on first use and again after m_defaults.reset(), so a test can delete the file and
    // start over. A reference from before the reset dangles, as does an updater that was built on
    // it.
    UserDefaults& defaults()
    {
        if (!m_defaults)
            m_defaults = std::make_unique<UserDefaults>(path());
        return *m_defaults;
    }
    // The result points at the fixture's defaults and its callbacks capture the fixture, so an
    // updater made from it must not outlive the test. Pass a given controller through here for one
    // updater only: a second run of the factory would give the same pointer a second owner.
    tmk::Updater::Options options(FakeController* controller = nullptr)
    {
        tmk::Updater::Options o;
        o.defaults = &defaults();
        // Read through the fixture at each call, so moving now also moves the clock of an updater
        // that already exists.
        o.now = [this] { return now; };
        // Null: no controller, as in a build without a feed and key.
        o.makeController = [this, controller](UpdateController::Delegate d) -> std::unique_ptr<UpdateController> {
            // Kept before the null check, so the callbacks can be called even when no controller
            // is made. Each new updater replaces the delegate of the one before.
            delegate = std::move(d);
            if (!controller)
                return nullptr;
            return std::unique_ptr<UpdateController>(controller);
        };
        return o;
    }

    QTemporaryDir folder;
    // Declared after folder and so destroyed before it, while the directory still exists.
    std::unique_ptr<UserDefaults> m_defaults;
    UpdateController::Delegate delegate;
    QDateTime now = QDateTime(QDate(2026, 12, 23), QTime(14, 5), Qt::UTC);
};

TEST_F(Updater, ChannelReadsOnlyExactBetaAndReadingWritesNothing)
{
    struct Row {
        const char* name;
        // Without a value the key is not written, and no defaults file exists for that row.
        std::optional<QJsonValue> stored;
        tmk::Updater::Channel channel;
        QSet<QString> allowed;
    };
    const Row rows[] = {
        {"beta", QJsonValue(QStringLiteral("beta")), tmk::Updater::Channel::Beta, {QStringLiteral("beta")}},
        {"Beta", QJsonValue(QStringLiteral("Beta")), tmk::Updater::Channel::Stable, {}},
        {"stable", QJsonValue(QStringLiteral("stable")), tmk::Updater::Channel::Stable, {}},
        {"a number", QJsonValue(2), tmk::Updater::Channel::Stable, {}},
        {"nothing", std::nullopt, tmk::Updater::Channel::Stable, {}},
    };
    for (const Row& row : rows) {
        // The file and the instance that used it both go, so no row starts with the value of the
        // row before.
        QFile::remove(path());
        m_defaults.reset();
        if (row.stored)
            ASSERT_TRUE(defaults().set(tmk::Updater::channelKey, *row.stored).ok());
        // The bytes are taken before the updater is made, so a write by its constructor would show
        // up too.
        QFile before(path());
        const QByteArray bytes = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
        tmk::Updater updater(options());
        EXPECT_EQ(updater.channel(), row.channel) << row.name;
        EXPECT_EQ(updater.allowedChannels(), row.allowed) << row.name;
        QFile after(path());
        EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), bytes) << row.name;
        // For the row without a value both reads give empty bytes, even if an empty file had been
        // created. Only this check tells a missing file from an empty one.
        EXPECT_EQ(QFile::exists(path()), row.stored.has_value()) << row.name;
    }
}

TEST_F(Updater, BetaThenStableStoresStableAndTheAnswerIsReadWhenAsked)
{
    tmk::Updater updater(options());
    updater.setChannel(tmk::Updater::Channel::Beta);
    // A second UserDefaults on the same path reads what has reached the disk, not what the
    // updater's own instance may hold in memory.
    EXPECT_EQ(UserDefaults(path()).text(tmk::Updater::channelKey), QStringLiteral("beta"));
    EXPECT_EQ(updater.allowedChannels(), QSet<QString>{QStringLiteral("beta")});
    updater.setChannel(tmk::Updater::Channel::Stable);
    // Going back to Stable writes the word; it does not remove the key.
    EXPECT_EQ(UserDefaults(path()).text(tmk::Updater::channelKey), QStringLiteral("stable"));
    EXPECT_TRUE(updater.allowedChannels().isEmpty());
    // Changed behind the updater's back, the framework's question still reads it.
    ASSERT_TRUE(defaults().set(tmk::Updater::channelKey, QStringLiteral("beta")).ok());
    EXPECT_EQ(updater.allowedChannels(), QSet<QString>{QStringLiteral("beta")});
    ASSERT_TRUE(delegate.allowedChannels);
    // The same question asked through the delegate, the way a framework asks it, must agree with
    // the direct call.
    EXPECT_EQ(delegate.allowedChannels(), QSet<QString>{QStringLiteral("beta")});
}

TEST_F(Updater, WithoutAControllerTheVersionAndPickerStillWork)
{
    tmk::Updater updater(options());
    EXPECT_FALSE(updater.hasController());
    // The literal pins the version itself and has to change with it; the next check pins where the
    // two parts come from.
    EXPECT_EQ(updater.versionText(), QStringLiteral("0.1.0 (build 1)"));
    EXPECT_EQ(updater.versionText(), appVersion() + QStringLiteral(" (build ") + buildNumber() + QStringLiteral(")"));
    tmk::Updater::Options blank = options();
    // Null texts do not leave gaps such as " (build )": the version falls back to 1.0 and the
    // build to 1.
    blank.appVersion = QString();
    blank.buildNumber = QString();
    EXPECT_EQ(tmk::Updater(std::move(blank)).versionText(), QStringLiteral("1.0 (build 1)"));
    tmk::Updater::Options given = options();
    given.appVersion = QStringLiteral("1.4");
    given.buildNumber = QStringLiteral("57");
    EXPECT_EQ(tmk::Updater(std::move(given)).versionText(), QStringLiteral("1.4 (build 57)"));

    EXPECT_EQ(updater.lastCheckedText(kZone, kLocale), QStringLiteral("Not checked yet"));
    EXPECT_FALSE(updater.canCheck());
    updater.checkNow(); // no controller, yet the date moves
    EXPECT_EQ(updater.lastChecked(), now);
    // 14:05 UTC is 15:05 in Berlin. The locale formats the expected time as well, because the kind
    // of space before PM depends on the locale data in use.
    EXPECT_EQ(updater.lastCheckedText(kZone, kLocale),
              QStringLiteral("Dec 23, 2026 at ") + kLocale.toString(QTime(15, 5), QLocale::ShortFormat));

    // The default build sets no feed, so it makes none either.
    tmk::Updater::Options build;
    // makeController stays as Options sets it, unlike in options(), so this covers the default
    // factory.
    build.defaults = &defaults();
    EXPECT_FALSE(tmk::Updater(std::move(build)).hasController());
}

TEST_F(Updater, CycleEndTakesTheFrameworksDateElseNow)
{
    auto* controller = new FakeController;
    tmk::Updater updater(options(controller));
    EXPECT_FALSE(updater.lastChecked().has_value());
    updater.checkNow();
    EXPECT_EQ(controller->checks, 1);
    const QDateTime framework(QDate(2026, 12, 20), QTime(8, 0), Qt::UTC);
    // Three days before the date that checkNow() has just recorded. The framework's date still
    // replaces it, so the last check can move back in time.
    controller->last = framework;
    delegate.cycleFinished();
    EXPECT_EQ(updater.lastChecked(), framework);
    controller->last.reset();
    // One minute on, to 14:06, so the expected date differs from both dates recorded so far.
    now = now.addSecs(60);
    delegate.cycleFinished();
    EXPECT_EQ(updater.lastChecked(), now);

    // Made with a framework that checked before, it starts from that date.
    auto* second = new FakeController;
    second->last = framework;
    // No check and no cycle end happens here, so the date can only come from the controller during
    // construction.
    EXPECT_EQ(tmk::Updater(options(second)).lastChecked(), framework);
}

TEST_F(Updater, DialogsOfACycle)
{
    tmk::Updater updater(options(new FakeController));
    UpdateRelease release;
    release.version = QStringLiteral("1.5");
    release.page = QUrl(QStringLiteral("https://example.com/download"));
    struct Row {
        UpdateCheckResult result;
        bool userInitiated;
        // No value means that present() must return null and show nothing.
        std::optional<QString> text;
    };
    // An offer is shown whoever started the check. "Up to date" and a failure are shown only to a
    // user who asked, so a background check stays quiet. For a failure the updater adds the words
    // before the reason and the full stop after it.
    const Row rows[] = {
        {{release, std::nullopt}, true, QStringLiteral("Tandemark 1.5 is available.")},
        {{release, std::nullopt}, false, QStringLiteral("Tandemark 1.5 is available.")},
        {{std::nullopt, std::nullopt}, true, QStringLiteral("You're up to date.")},
        {{std::nullopt, std::nullopt}, false, std::nullopt},
        {{std::nullopt, QStringLiteral("the update information isn't signed correctly")}, true,
         QStringLiteral("Could not check for updates: the update information isn't signed correctly.")},
        {{std::nullopt, QStringLiteral("the update information isn't signed correctly")}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        QWidget* dialog = updater.present(row.result, row.userInitiated);
        // Fatal on a mismatch, because the lines below dereference both the dialog and the text.
        ASSERT_EQ(dialog != nullptr, row.text.has_value());
        if (!dialog)
            continue;
        auto* box = qobject_cast<QMessageBox*>(dialog);
        EXPECT_EQ(box->text(), *row.text);
        EXPECT_TRUE(box->isVisible());
        // Fails only for a box that is modal to the whole application; a box without modality or
        // one modal to its window passes.
        EXPECT_FALSE(box->isModal() && box->windowModality() == Qt::ApplicationModal);
        if (row.result.offer) {
            QStringList buttons;
            for (QAbstractButton* button : box->buttons())
                buttons.append(button->text());
            EXPECT_TRUE(buttons.contains(QStringLiteral("Open Download Page")));
            EXPECT_TRUE(buttons.contains(QStringLiteral("Later")));
        }
        // Closed and settled within the row, so that its box does not stay open while the next one
        // is checked.
        box->close();
        ShellFixture::settle();
    }
}

// Shares the updater's fixture and, like it, hides the class of the same name, hence
// tmk::UpdatesSection below.
class UpdatesSection : public Updater {};

TEST_F(UpdatesSection, WithoutAControllerOnlyThePickerAndNoteWork)
{
    tmk::Updater updater(options());
    tmk::UpdatesSection section(updater);
    section.setCalendar(kZone, kLocale);
    section.show();
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("version"))->text(), QStringLiteral("0.1.0 (build 1)"));
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("lastChecked"))->text(), QStringLiteral("Not checked yet"));
    auto* automatic = section.findChild<QCheckBox*>(QStringLiteral("automaticChecks"));
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(automatic->isEnabled());
    // Without a controller this switch is absent, while the one for automatic checks stays visible
    // but disabled.
    EXPECT_EQ(section.findChild<QCheckBox*>(QStringLiteral("automaticDownloads")), nullptr);
    auto* check = section.findChild<QPushButton*>(QStringLiteral("checkForUpdates"));
    EXPECT_EQ(check->text(), QStringLiteral("Check for Updates\u2026"));
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("channelNote"))->text(),
              QStringLiteral("Stable is for everyday use. Beta gets new features earlier and may have rough edges."));

    auto* picker = section.findChild<QComboBox*>(QStringLiteral("updateChannel"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Stable"));
    picker->setFocus();
    // A real key press takes the user's path through the picker. One step down from Stable must
    // reach Beta, so the order of the entries matters here.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Beta"));
    // The choice is on disk at once, with no further step to confirm it.
    EXPECT_EQ(UserDefaults(path()).text(tmk::Updater::channelKey), QStringLiteral("beta"));

    // The menu's item asks the same updater each time the menu opens.
    QMenuBar bar;
    TandemarkMenu::Options menu;
    menu.canCheckForUpdates = [&updater] { return updater.canCheck(); };
    menu.checkForUpdates = [&updater] { updater.checkNow(); };
    TandemarkMenu items(std::move(menu), &bar);
    // Emitting the signal stands in for opening the menu, which is when the item asks
    // canCheckForUpdates again.
    Q_EMIT items.appMenu()->aboutToShow();
    EXPECT_EQ(items.updatesAction()->text(), QStringLiteral("Check for Updates\u2026"));
    EXPECT_FALSE(items.updatesAction()->isEnabled());
}

TEST_F(UpdatesSection, WithAControllerTheSwitchesWriteIt)
{
    auto* controller = new FakeController;
    tmk::Updater updater(options(controller));
    tmk::UpdatesSection section(updater);
    section.show();
    auto* automatic = section.findChild<QCheckBox*>(QStringLiteral("automaticChecks"));
    auto* downloads = section.findChild<QCheckBox*>(QStringLiteral("automaticDownloads"));
    ASSERT_NE(downloads, nullptr);
    EXPECT_TRUE(automatic->isEnabled());
    EXPECT_FALSE(downloads->isEnabled()); // while automatic checks are off
    // One click has two effects: it writes the controller's setting and unlocks the download
    // switch without a refresh() from the test.
    automatic->click();
    EXPECT_TRUE(controller->automatic);
    EXPECT_TRUE(downloads->isEnabled());
    downloads->click();
    EXPECT_TRUE(controller->downloads);
    auto* check = section.findChild<QPushButton*>(QStringLiteral("checkForUpdates"));
    EXPECT_TRUE(check->isEnabled());
    check->click();
    EXPECT_EQ(controller->checks, 1);
    EXPECT_NE(section.findChild<QLabel*>(QStringLiteral("lastChecked"))->text(), QStringLiteral("Not checked yet"));
    // A check in progress disables both.
    controller->canCheck = false;
    // The fake has no way to announce that canCheck changed, so the section must be told to read
    // it again.
    section.refresh();
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(automatic->isEnabled());

    // A framework that never installs by itself has no download switch.
    auto* quiet = new FakeController;
    // Set before the section is built, since the switch is looked for right after construction.
    quiet->allowsDownloads = false;
    tmk::Updater other(options(quiet));
    tmk::UpdatesSection without(other);
    EXPECT_EQ(without.findChild<QCheckBox*>(QStringLiteral("automaticDownloads")), nullptr);
}

} // namespace
} // namespace tmk::test
