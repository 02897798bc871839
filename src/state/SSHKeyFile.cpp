/*
 * Reads a picked private key file into an Imported record and works out whether a passphrase
 * protects it. importFile() first refuses what is too large, not text or no private key, then adds
 * the public key if one lies beside it, and last asks inspect() about the text it read.
 */
#include "state/SSHKeyFile.h"

#include "platform/RegularFile.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringDecoder>

namespace tmk::SSHKeyFile {

namespace {

// None for invalid UTF-8, instead of a text with replacement characters that would no longer equal
// the file.
std::optional<QString> utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString notKeyText(const QString& fileName)
{
    return fileName + QStringLiteral(" is not an SSH private key. Pick the file without .pub, for example id_ed25519.");
}

// True when a passphrase protects the key. PEM keys say so in plain text, in "BEGIN ENCRYPTED
// PRIVATE KEY" or a "Proc-Type: 4,ENCRYPTED" line. The OpenSSH format has the same opening line
// either way, so its body has to be decoded.
bool inspect(const QString& keyText)
{
    if (keyText.contains(QLatin1String("ENCRYPTED")))
        return true;
    if (!keyText.contains(QLatin1String("BEGIN OPENSSH PRIVATE KEY")))
        return false;
    QString body;
    // Drops the BEGIN and END lines and joins the rest into one Base64 text.
    for (const QString& line : keyText.split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("-----")))
            body += line;
    // A carriage return or any other stray character makes the body no Base64 at all.
    const auto decoded = QByteArray::fromBase64Encoding(body.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    // The key derivation name stands near the start, after a 15-byte marker and the cipher name.
    // With "aes256-ctr" it ends at 15 + 4 + 10 + 4 + 6 = 39 bytes, well within the 80 searched.
    return decoded.decoded.left(80).contains("bcrypt");
}

Result<Imported> importFile(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    // One byte past the limit is enough to know the file is too large.
    Result<QByteArray> bytes = RegularFile::read(path, sizeLimit);
    if (!bytes) {
        // Tied to the wording of RegularFile's error: a message that starts this way is reported
        // as no key, and other failures keep their own text.
        if (bytes.error().message.startsWith(QLatin1String("it is larger")))
            return fail(notKeyText(fileName));
        return fail(QStringLiteral("%1 could not be read: %2.").arg(fileName, bytes.error().message));
    }
    if (bytes->size() >= sizeLimit)
        return fail(notKeyText(fileName));
    const std::optional<QString> text = utf8(bytes.value());
    // A public key file is valid text but lacks these words, so it is refused here.
    if (!text || !text->contains(QLatin1String("PRIVATE KEY")))
        return fail(notKeyText(fileName));

    Imported imported;
    imported.privateKey = *text;
    // The companion is optional: if it is missing or unreadable, publicKey stays empty and the
    // import still succeeds.
    if (Result<QByteArray> pub = RegularFile::read(path + QStringLiteral(".pub"), sizeLimit)) {
        if (const auto pubText = utf8(pub.value()))
            imported.publicKey = pubText->trimmed();
    }
    imported.encrypted = inspect(imported.privateKey);
    imported.suggestedName = fileName == QLatin1String("id_ed25519") || fileName == QLatin1String("id_rsa")
        ? fileName + QStringLiteral(" (this computer)")
        : fileName;
    return imported;
}

} // namespace tmk::SSHKeyFile
