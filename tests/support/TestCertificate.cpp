/*
 * Runs the system's openssl once to write a fresh RSA key and a self-signed certificate as two PEM
 * files, then hands back their paths. A failure shows twice: the running test fails, and the pair
 * comes back empty, so isValid() is false.
 */
#include "support/TestCertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tmk::test {

TestCertificate TestCertificate::make(const QString& folder)
{
    const QString certificate = QDir(folder).filePath(QStringLiteral("test-cert.pem"));
    const QString key = QDir(folder).filePath(QStringLiteral("test-key.pem"));
    QProcess openssl;
    // -nodes leaves the key unencrypted, so a server can load it without a passphrase.
    openssl.start(QStringLiteral("/usr/bin/openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,DNS:db.test,IP:127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate});
    // waitForFinished() is also false when the program could not be started; errorString() then
    // holds the reason, as stderr is empty.
    if (!openssl.waitForFinished(60'000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        ADD_FAILURE() << "openssl req -x509 failed: " << openssl.readAllStandardError().toStdString()
                      << openssl.errorString().toStdString();
        return {};
    }
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {certificate, key};
}

} // namespace tmk::test
