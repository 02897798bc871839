/*
 * Makes a system account by running useradd and takes it away with userdel when the object goes.
 * The commands run through runQuietly(), and only an exit code of 0 counts as success.
 */
#include "support/ThrowawayUser.h"

#include <QProcess>
#include <QUuid>

#include <pwd.h>

namespace tmk::test {

namespace {

// Gives the program's exit code, or -1 when it didn't start, crashed or ran past 30 seconds.
int runQuietly(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    process.write(input);
    process.waitForBytesWritten(5000);
    // End of input: a program that reads stdin to its end, as chpasswd does, would otherwise not
    // finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

ThrowawayUser::ThrowawayUser(const Options& options)
    : m_name(QStringLiteral("tmktest") + QUuid::createUuid().toString(QUuid::Id128).left(10))
{
    QStringList arguments{QStringLiteral("--shell"), options.shell};
    if (options.home.isEmpty())
        arguments << QStringLiteral("--no-create-home");
    else
        arguments << QStringLiteral("--home-dir") << options.home << QStringLiteral("--create-home");
    m_made = runQuietly(QStringLiteral("useradd"), arguments << m_name) == 0;
    if (!m_made)
        return;
    if (const passwd* entry = ::getpwnam(m_name.toUtf8().constData())) {
        m_uid = entry->pw_uid;
        m_gid = entry->pw_gid;
    } else {
        // The destructor skips accounts not marked as made, so this one is removed here.
        m_made = false;
        runQuietly(QStringLiteral("userdel"), {m_name});
    }
}

ThrowawayUser::~ThrowawayUser()
{
    if (m_made)
        runQuietly(QStringLiteral("userdel"), {QStringLiteral("--remove"), m_name});
}

bool ThrowawayUser::setPassword(const QByteArray& password) const
{
    // Handed over on stdin, since arguments show in the process list.
    return runQuietly(QStringLiteral("chpasswd"), {}, m_name.toUtf8() + ':' + password + '\n') == 0;
}

QStringList ThrowawayUser::asUser() const
{
    return {QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--init-groups")};
}

} // namespace tmk::test
