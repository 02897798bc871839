#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

namespace tmk {

// The check of an approval answered on a phone: the text a device signs, the codes the user
// compares before trusting a key, and the six-step verification. Pure; any thread.
struct ApprovalSigning {
    struct SignedAnswer {
        QUuid requestID;
        QString status;      // the answer word as the device wrote it
        QDateTime answeredAt; // by the device's clock
        QString deviceID;
        QString deviceName;
        QByteArray publicKey; // X9.63 form
        QByteArray signature; // DER

        bool operator==(const SignedAnswer&) const = default;
    };

    struct Verdict {
        enum class Kind { Trusted, UnknownDevice, Rejected };
        Kind kind = Kind::Rejected;
        // Trusted: the answer's device name. UnknownDevice: the pairing code of the presented
        // key. Rejected: the reason.
        QString text;

        bool operator==(const Verdict&) const = default;
    };

    static inline const QString prefix = QStringLiteral("tandemark-approval-v1|");
    static constexpr qint64 slackMilliseconds = 120'000;

    static inline const QString noKeyText = QStringLiteral("No valid device key");
    static inline const QString noSignatureText = QStringLiteral("No valid signature");
    static inline const QString mismatchText = QStringLiteral("The signature doesn't match the answer");
    static inline const QString timeText = QStringLiteral("The answer's time is outside the request's lifetime");
    static inline const QString keyChangedText = QStringLiteral("This device's key changed; trust it again on the computer");

    // "tandemark-approval-v1|<id, lower case>|<status>|<whole seconds since 1970>|<device id>", UTF-8.
    static QByteArray payload(const QUuid& requestID, const QString& status, const QDateTime& answeredAt,
                              const QString& deviceID);
    // The short key code: the first four SHA-256 bytes, "1A2B-3C4D".
    static QString fingerprint(const QByteArray& publicKey);
    // The code the user compares before trusting: the first 16 digest bytes as eight groups of
    // four upper-case hex digits; it begins with the fingerprint.
    static QString pairingCode(const QByteArray& publicKey);

    // The first failing step decides: key, signature form, signature, time window, trusted key.
    static Verdict verify(const SignedAnswer& answer, const QDateTime& requestCreatedAt,
                          const QHash<QString, QByteArray>& trustedKeys, const QDateTime& now);
};

} // namespace tmk
