// SSH key file import with keys that ssh-keygen makes now, in a temporary folder. Key texts are
// compared by their SHA-256, never printed.
#include "state/SSHKeyFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

namespace key = tmk::SSHKeyFile;

QByteArray digest(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

class SshKeyFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Makes <name> and <name>.pub with ssh-keygen.
    QString make(const QString& name, const QStringList& type, const QString& passphrase)
    {
        const QString path = dir.filePath(name);
        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"),
                     QStringList{QStringLiteral("-q")} + type
                         + QStringList{QStringLiteral("-N"), passphrase, QStringLiteral("-C"), QStringLiteral("test"),
                                       QStringLiteral("-f"), path});
        EXPECT_TRUE(keygen.waitForFinished(60000));
        EXPECT_EQ(keygen.exitCode(), 0) << keygen.readAllStandardError().toStdString();
        return path;
    }
    QByteArray bytes(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    void put(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QTemporaryDir dir;
};

const QStringList ed25519{QStringLiteral("-t"), QStringLiteral("ed25519")};

TEST_F(SshKeyFile, KeysFromSshKeygen)
{
    struct Case {
        const char* file;
        QStringList type;
        const char* passphrase;
        bool encrypted;
        const char* suggested;
    };
    const std::vector<Case> cases = {
        {"id_ed25519", ed25519, "", false, "id_ed25519 (this computer)"},
        {"deploy_key", ed25519, "secret words", true, "deploy_key"},
        {"id_rsa", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, "pem pass", true, "id_rsa (this computer)"},
        {"pkcs8_key", {"-t", "rsa", "-b", "2048", "-m", "PKCS8"}, "pkcs8 pass", true, "pkcs8_key"},
        {"plain_rsa", {"-t", "rsa", "-b", "2048"}, "", false, "plain_rsa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = make(QString::fromUtf8(c.file), c.type, QString::fromUtf8(c.passphrase));
        const auto imported = key::importFile(path);
        ASSERT_TRUE(imported.ok()) << imported.error().message.toStdString();
        EXPECT_EQ(digest(imported->privateKey), QCryptographicHash::hash(bytes(path), QCryptographicHash::Sha256).toHex())
            << "the file exactly as read, final newline included";
        EXPECT_TRUE(imported->privateKey.endsWith(QLatin1Char('\n')));
        EXPECT_EQ(digest(imported->publicKey), digest(QString::fromUtf8(bytes(path + QStringLiteral(".pub"))).trimmed()));
        EXPECT_FALSE(imported->publicKey.endsWith(QLatin1Char('\n')));
        EXPECT_EQ(imported->encrypted, c.encrypted);
        EXPECT_EQ(imported->suggestedName, QString::fromUtf8(c.suggested));
    }
}

TEST_F(SshKeyFile, WhatIsRefusedOrReadAsNotEncrypted)
{
    const QString path = make(QStringLiteral("id_ed25519"), ed25519, QStringLiteral("pass"));
    ASSERT_TRUE(key::importFile(path)->encrypted);

    // The .pub chosen by mistake.
    const auto pub = key::importFile(path + QStringLiteral(".pub"));
    ASSERT_FALSE(pub.ok());
    EXPECT_EQ(pub.error().message,
              QStringLiteral("id_ed25519.pub is not an SSH private key. Pick the file without .pub, for example id_ed25519."));

    // A CRLF copy: its joined body is no Base64, so it reads as not encrypted; no companion file.
    const QString crlf = dir.filePath(QStringLiteral("crlf_key"));
    put(crlf, bytes(path).replace("\n", "\r\n"));
    const auto copied = key::importFile(crlf);
    ASSERT_TRUE(copied.ok());
    EXPECT_FALSE(copied->encrypted);
    EXPECT_EQ(copied->publicKey, QString());
    EXPECT_EQ(copied->suggestedName, QStringLiteral("crlf_key"));

    // Sizes around the limit: padding after the key keeps it a key.
    const QByteArray body = bytes(path);
    for (const auto& [size, ok] : std::vector<std::pair<qsizetype, bool>>{{63999, true}, {64000, false}}) {
        SCOPED_TRACE(size);
        const QString sized = dir.filePath(QStringLiteral("sized"));
        put(sized, body + QByteArray(size - body.size(), '\n'));
        const auto result = key::importFile(sized);
        EXPECT_EQ(result.ok(), ok);
        if (!ok) {
            EXPECT_EQ(result.error().message, key::notKeyText(QStringLiteral("sized")));
        }
    }

    // Not UTF-8, and no key at all.
    const QString binary = dir.filePath(QStringLiteral("binary"));
    put(binary, "-----BEGIN OPENSSH PRIVATE KEY-----\n\xff\xfe\n");
    EXPECT_EQ(key::importFile(binary).error().message, key::notKeyText(QStringLiteral("binary")));

    // A missing file gives the system's reason; a FIFO or a device is refused at once.
    EXPECT_FALSE(key::importFile(dir.filePath(QStringLiteral("missing"))).ok());
    EXPECT_FALSE(key::importFile(QStringLiteral("/dev/zero")).ok());
}

TEST_F(SshKeyFile, InspectWithoutAFile)
{
    struct Case {
        const char* name;
        const char* text;
        bool encrypted;
    };
    const std::vector<Case> cases = {
        {"an encrypted PEM header, no Base64 needed", "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n!!!\n", true},
        {"an OpenSSH body naming bcrypt",
         "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0\n-----END OPENSSH PRIVATE KEY-----\n",
         true},
        {"an OpenSSH body naming none",
         "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ==\n-----END OPENSSH PRIVATE KEY-----\n", false},
        {"a body that is no Base64", "-----BEGIN OPENSSH PRIVATE KEY-----\n%%%\n-----END OPENSSH PRIVATE KEY-----\n", false},
        {"plain text", "hello", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key::inspect(QString::fromUtf8(c.text)), c.encrypted);
    }
}

} // namespace
