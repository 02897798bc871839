/*
 * Builds the text a device signs, derives the readable codes of a public key, and judges a signed
 * answer. verify rebuilds the payload from the answer's own fields, so a change to any signed
 * field breaks the signature. It keeps no state: the trusted keys and the current time come in as
 * arguments.
 */
#include "safety/ApprovalSigning.h"

#include "platform/Crypto.h"

namespace tmk {

namespace {

// Each group is four hex digits, or two digest bytes: a digest that starts 1a 2b 3c 4d gives
// "1A2B-3C4D" for two groups. SHA-256 has 64 digits, so groups past the sixteenth would be empty.
QString hexGroups(const QByteArray& publicKey, int groups)
{
    const QByteArray hex = crypto::sha256(publicKey).toHex().toUpper();
    QStringList parts;
    for (int i = 0; i < groups; ++i)
        parts.append(QString::fromLatin1(hex.mid(i * 4, 4)));
    return parts.join(QLatin1Char('-'));
}

ApprovalSigning::Verdict rejected(const QString& why)
{
    return {ApprovalSigning::Verdict::Kind::Rejected, why};
}

} // namespace

QByteArray ApprovalSigning::payload(const QUuid& requestID, const QString& status, const QDateTime& answeredAt,
                                    const QString& deviceID)
{
    // Integer division truncates toward zero: -99.9 s gives -99.
    const qint64 seconds = answeredAt.toMSecsSinceEpoch() / 1000;
    // The device must build the same bytes: changing the order, the separators, the letter case or
    // the rounding makes existing signers fail with a mismatch.
    QString text = prefix;
    text += requestID.toString(QUuid::WithoutBraces).toLower();
    text += QLatin1Char('|') + status + QLatin1Char('|') + QString::number(seconds) + QLatin1Char('|') + deviceID;
    return text.toUtf8();
}

QString ApprovalSigning::fingerprint(const QByteArray& publicKey)
{
    return hexGroups(publicKey, 2);
}

QString ApprovalSigning::pairingCode(const QByteArray& publicKey)
{
    return hexGroups(publicKey, 8);
}

ApprovalSigning::Verdict ApprovalSigning::verify(const SignedAnswer& answer, const QDateTime& requestCreatedAt,
                                                 const QHash<QString, QByteArray>& trustedKeys, const QDateTime& now)
{
    // A time no date field could hold fails on time, after the key and the signature's form.
    const bool timeUsable = answer.answeredAt.isValid();
    // Without a usable time there is no payload to rebuild, so an empty message is checked just to
    // learn whether the key and signature are well formed.
    const QByteArray message = timeUsable ? payload(answer.requestID, answer.status, answer.answeredAt, answer.deviceID)
                                          : QByteArray();
    switch (crypto::verifyP256(answer.publicKey, answer.signature, message)) {
    case crypto::SignatureCheck::BadKey:
        return rejected(noKeyText);
    case crypto::SignatureCheck::BadSignature:
        return rejected(noSignatureText);
    case crypto::SignatureCheck::Mismatch:
        if (!timeUsable)
            return rejected(timeText);
        return rejected(mismatchText);
    case crypto::SignatureCheck::Valid:
        break;
    }
    if (!timeUsable || !requestCreatedAt.isValid() || !now.isValid())
        return rejected(timeText);
    // Both ends are inclusive and allow 120 seconds of clock difference. For a request created at
    // 10:00:00 and checked at 10:01:00, answer times from 09:58:00 to 10:03:00 pass.
    const qint64 at = answer.answeredAt.toMSecsSinceEpoch();
    if (at < requestCreatedAt.toMSecsSinceEpoch() - slackMilliseconds || at > now.toMSecsSinceEpoch() + slackMilliseconds)
        return rejected(timeText);

    const auto known = trustedKeys.constFind(answer.deviceID);
    if (known != trustedKeys.constEnd()) {
        if (*known == answer.publicKey)
            return {Verdict::Kind::Trusted, answer.deviceName};
        // A known device ID with another key is rejected, not reported as unknown, so it does not
        // lead to the pairing prompt.
        return rejected(keyChangedText);
    }
    return {Verdict::Kind::UnknownDevice, pairingCode(answer.publicKey)};
}

} // namespace tmk
