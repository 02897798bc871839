// The Activity folder and its files are the user's alone, whatever the umask.
#include "ActivityFixture.h"

#include <sys/stat.h>

using tmk::ActivityEvent;
using tmk::testing::ActivityFixture;

namespace {

// Returns the permission bits with setuid, setgid and sticky, without the file type. A path that
// cannot be read gives 0, which matches none of the expected modes, so a missing file fails the
// test.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

class ActivityFolder : public ActivityFixture {};

TEST_F(ActivityFolder, IsPrivateUnderAnOpenUmask)
{
    // With nothing masked, the modes seen below come from the log itself; a usual umask of 022
    // would hide part of a too open mode. The umask belongs to the process, hence the restore
    // after the log is gone.
    const mode_t previous = ::umask(0);
    {
        auto log = makeLog();
        const QUuid id = log->append(event(now, ActivityEvent::Status::Running));
        log->touchSession(tmk::MCPClient{QStringLiteral("Cursor"), QStringLiteral("1"), {}, tmk::MCPClient::Transport::Stdio});
        log->finish(id, ActivityEvent::Status::Done, QStringLiteral("ok"));
        QCoro::waitFor(log->flush());
    }
    ::umask(previous);

    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    const QStringList days = dayFiles();
    ASSERT_EQ(days.size(), 1);
    EXPECT_EQ(modeOf(path(days.first())), mode_t(0600));
    EXPECT_EQ(modeOf(path(QStringLiteral("sessions.json"))), mode_t(0600));
}

} // namespace
