// The real PAM check: a throwaway user with a known password runs the probe as itself, since
// pam_unix checks only the caller's own password when not root.
#include "support/ThrowawayUser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include "support/ThrowawayUser.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using tmk::test::ThrowawayUser;

// The defaults describe a run that did not start or did not finish: exit code -1 and no output,
// which matches none of the expected words.
struct RunResult {
    int exitCode = -1;
    QString out;
};

RunResult run(const QString& program, const QStringList& arguments, const QByteArray& input = {}, const QString& cwd = {})
{
    QProcess process;
    if (!cwd.isEmpty())
        process.setWorkingDirectory(cwd);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    process.write(input);
    process.waitForBytesWritten(5000);
    // Closing the channel sends end of file, so a program that reads its input to the end does not
    // wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        // The killed process is waited for, so that it is normally gone before the QProcess is
        // destroyed.
        process.waitForFinished(2000);
        return {};
    }
    // trimmed() drops the line ending, so "confirmed\n" compares equal to "confirmed".
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

TEST(PamIntegration, TheUsersOwnPasswordIsConfirmedAndAWrongOneIsNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a test user";
    tmk::test::ThrowawayUser user;
    ASSERT_TRUE(user.made());
    const QByteArray password = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ASSERT_TRUE(user.setPassword(password));

    // A copy the test user can reach: the build folder may sit under a home it cannot enter.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QTemporaryDir makes its folder for the owner alone. Another user needs the execute bit to
    // enter it and reach the probe inside.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString probe = dir.filePath(QStringLiteral("pam_probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TMK_BINARY_DIR "/tests/pam_probe_driver"), probe));
    QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther);

    // The probe path goes last, after the setpriv options, as the command to run under the test
    // user.
    const QStringList asUser = user.asUser() + QStringList{probe};
    struct Case {
        const char* name;
        QByteArray typed;
        QString expect;
    };
    const std::vector<Case> cases = {
        {"right password", password, QStringLiteral("confirmed")},
        {"wrong password", QByteArray("not-") + password, QStringLiteral("rejected")},
        {"empty password", QByteArray(), QStringLiteral("rejected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The newline ends the password, so the empty case still sends one byte. The working
        // folder is set to one the test user can enter.
        const RunResult result = run(QStringLiteral("setpriv"), asUser, c.typed + '\n', dir.path());
        EXPECT_EQ(result.out, c.expect);
    }
}

} // namespace
