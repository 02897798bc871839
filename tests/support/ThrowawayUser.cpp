#include "support/ThrowawayUser.h"

#include <QProcess>
#include <QStringList>
#include <QUuid>

namespace tmk::test {

namespace {

int run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    process.write(input);
    process.waitForBytesWritten(5000);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitCode();
}

} // namespace

ThrowawayUser::ThrowawayUser(const Options& options)
    : m_name(QStringLiteral("tmkpam") + QUuid::createUuid().toString(QUuid::Id128).left(10))
{
    QStringList arguments{QStringLiteral("--shell"), options.shell};
    if (options.home.isEmpty())
        arguments << QStringLiteral("--no-create-home");
    else
        arguments << QStringLiteral("--home-dir") << options.home << QStringLiteral("--create-home");
    m_made = run(QStringLiteral("useradd"), arguments << m_name) == 0;
}

ThrowawayUser::~ThrowawayUser()
{
    if (m_made)
        run(QStringLiteral("userdel"), {m_name});
}

bool ThrowawayUser::setPassword(const QByteArray& password) const
{
    return run(QStringLiteral("chpasswd"), {}, m_name.toUtf8() + ':' + password + '\n') == 0;
}

} // namespace tmk::test
