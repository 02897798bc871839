/*
 * Checks where the data, config and runtime folders end up and with which permissions, using
 * environment variables that point into a scratch folder. Each test arranges variables, folders
 * and modes, asks for a path, and then compares both the path and the mode found on disk. The
 * variables belong to the whole process, so the fixture saves them first and restores them at the
 * end.
 */
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using tmk::Result;
using Paths = tmk::PlatformPaths;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    // Looks at the entry itself, so a symbolic link is not followed to its target. A missing path
    // gives 0, which no expectation here accepts.
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and keeps the permission bits: a folder with st_mode 040700 gives 0700.
    return info.st_mode & 07777;
}

void makeWithMode(const QString& path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    // The mode given when a folder is created is cut by the umask, while chmod sets it exactly.
    // Only the last folder of the path gets the mode, parents keep their default.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Points every folder variable into a fresh scratch folder and puts the old values back after.
class PlatformPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.isValid());
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // Unset and empty are kept apart, so that a variable which did not exist is removed
            // again instead of being left behind empty.
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        root = m_scratch.path();
        set("HOME", root + "/home");
        set("XDG_DATA_HOME", root + "/data/a/b");
        set("XDG_CONFIG_HOME", root + "/config");
        // Home, data and config are deliberately not created, as making them is under test. The
        // runtime folder is normally provided by the system, so it has to exist already and be
        // private.
        makeWithMode(root + "/runtime", 0700);
        set("XDG_RUNTIME_DIR", root + "/runtime");
    }

    void TearDown() override
    {
        // Saved values are matched to names by position, so both loops must run over the same
        // array in the same order.
        for (size_t i = 0; i < kVariables.size(); ++i) {
            if (m_saved[i])
                setenv(kVariables[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
    }

    static void set(const char* name, const QString& value) { setenv(name, QFile::encodeName(value).constData(), 1); }

    QString root;

private:
    static constexpr std::array<const char*, 4> kVariables = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
    QTemporaryDir m_scratch;
    std::vector<std::optional<std::string>> m_saved;
};

} // namespace

TEST_F(PlatformPaths, DataFolderMakesEachMissingPartPrivate)
{
    const Result<QString> data = Paths::dataFolder();
    ASSERT_TRUE(data.ok()) << data.error().message.toStdString();
    EXPECT_EQ(*data, root + "/data/a/b/Tandemark");
    // None of the four existed before, and each must be private, not just the last one.
    for (const QString& part : {root + "/data", root + "/data/a", root + "/data/a/b", *data}) {
        SCOPED_TRACE(part.toStdString());
        EXPECT_EQ(modeOf(part), 0700u);
    }
}

TEST_F(PlatformPaths, ExistingFolderKeepsItsMode)
{
    makeWithMode(root + "/data/a/b/Tandemark", 0750);
    // An open parent is included as well: only folders made by the call itself get 0700, the
    // user's own choices stay.
    ASSERT_EQ(chmod(QFile::encodeName(root + "/data").constData(), 0755), 0);
    ASSERT_TRUE(Paths::dataFolder().ok());
    EXPECT_EQ(modeOf(root + "/data/a/b/Tandemark"), 0750u);
    EXPECT_EQ(modeOf(root + "/data"), 0755u);
}

TEST_F(PlatformPaths, FolderIsMadeAgainAfterDeletion)
{
    const Result<QString> first = Paths::dataFolder();
    ASSERT_TRUE(first.ok());
    // Takes away the whole tree between two calls, so a path remembered from the first call would
    // be returned without a folder behind it.
    ASSERT_TRUE(QDir(root + "/data").removeRecursively());
    const Result<QString> again = Paths::dataFolder();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(modeOf(*again), 0700u);
}

TEST_F(PlatformPaths, DefaultsUnderHomeWhenVariablesAreUnsetOrRelative)
{
    unsetenv("XDG_DATA_HOME");
    // The XDG base directory specification says relative paths are to be ignored, so this must act
    // like an unset variable and not resolve against the working directory.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // A failure becomes an empty string here, which cannot equal the expected path and so fails
    // the comparison.
    EXPECT_EQ(Paths::dataFolder().valueOr({}), root + "/home/.local/share/Tandemark");
    EXPECT_EQ(Paths::configFolder().valueOr({}), root + "/home/.config/Tandemark");
    EXPECT_TRUE(QFileInfo(root + "/home/.config/Tandemark").isDir());
}

TEST_F(PlatformPaths, ConfigFolder)
{
    const Result<QString> config = Paths::configFolder();
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(*config, root + "/config/Tandemark");
    EXPECT_EQ(modeOf(*config), 0700u);
}

TEST_F(PlatformPaths, RuntimeFolderFallsBackWhenTheSystemOneIsNotSafe)
{
    const QString own = root + "/runtime/tandemark";
    const QString fallback = root + "/data/a/b/Tandemark/Run";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"private runtime folder", [] {}, own},
        {"variable unset", [] { unsetenv("XDG_RUNTIME_DIR"); }, fallback},
        {"variable empty", [] { setenv("XDG_RUNTIME_DIR", "", 1); }, fallback},
        {"others may enter", [&] { makeWithMode(root + "/open", 0755); set("XDG_RUNTIME_DIR", root + "/open"); }, fallback},
        {"group may write", [&] { makeWithMode(root + "/group", 0770); set("XDG_RUNTIME_DIR", root + "/group"); }, fallback},
        {"missing folder", [&] { set("XDG_RUNTIME_DIR", root + "/absent"); }, fallback},
        {"a link to a private folder", [&] {
             // The target is the private folder that passes in the first case, so the link itself
             // is the only reason to refuse it.
             ASSERT_TRUE(QFile::link(root + "/runtime", root + "/link"));
             set("XDG_RUNTIME_DIR", root + "/link");
         }, fallback},
        {"someone else's folder", [&] {
             // Only root may give a folder away. The skip returns from this lambda alone, which is
             // why the loop checks for it; the case stands last so that the others have run by
             // then.
             if (geteuid() != 0)
                 GTEST_SKIP() << "needs root to hand a folder to another user";
             makeWithMode(root + "/foreign", 0700);
             ASSERT_EQ(chown(QFile::encodeName(root + "/foreign").constData(), 65534, 65534), 0);
             set("XDG_RUNTIME_DIR", root + "/foreign");
         }, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("XDG_RUNTIME_DIR", root + "/runtime");
        // Each case starts from the good runtime folder set just above and changes one thing, so
        // cases do not build on each other's variable.
        c.arrange();
        if (IsSkipped())
            return;
        const Result<QString> folder = Paths::runtimeFolder();
        ASSERT_TRUE(folder.ok()) << folder.error().message.toStdString();
        EXPECT_EQ(*folder, c.expected);
        // Holds for the fallback too: wherever the folder ends up, it is closed to others.
        EXPECT_EQ(modeOf(*folder), 0700u);
    }
}

TEST_F(PlatformPaths, RuntimeSubfolderIsClosedToOthers)
{
    // A tandemark folder left open (by an older run, by hand) is ours: closed, not abandoned.
    makeWithMode(root + "/runtime/tandemark", 0755);
    // The parent is private in this test, so the loose mode of the subfolder alone is no reason to
    // fall back.
    EXPECT_EQ(Paths::runtimeFolder().valueOr({}), root + "/runtime/tandemark");
    EXPECT_EQ(modeOf(root + "/runtime/tandemark"), 0700u);

    // One that is not ours, or not a folder, is not used.
    ASSERT_TRUE(QDir(root + "/runtime/tandemark").removeRecursively());
    // A plain file now sits at the very path the folder would take, so it can be neither used nor
    // created.
    QFile file(root + "/runtime/tandemark");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(Paths::runtimeFolder().valueOr({}), root + "/data/a/b/Tandemark/Run");
}

TEST_F(PlatformPaths, MakeFolderRefusesAFileInTheWay)
{
    QFile file(root + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The parent is a file, so the folder cannot be made, and the error must be reported rather
    // than a path nobody can use.
    EXPECT_FALSE(Paths::makeFolder(root + "/plain/below").ok());
    EXPECT_FALSE(Paths::makeFolder("relative/path").ok());
}
