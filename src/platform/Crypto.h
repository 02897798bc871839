#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>

// Small wrappers over OpenSSL's libcrypto. Nothing here logs, and no error text holds key or
// message bytes.
namespace tmk::crypto {

constexpr qsizetype aesKeyBytes = 32;
constexpr qsizetype gcmNonceBytes = 12;
constexpr qsizetype gcmTagBytes = 16;

// Bytes from the system's secure random generator; an error when it cannot give them.
Result<QByteArray> randomBytes(qsizetype count);

// AES-256-GCM without associated data, in the combined form: nonce (12) || ciphertext || tag (16).
// The nonce is drawn fresh for every call.
Result<QByteArray> aesGcmSeal(QByteArrayView key, QByteArrayView plaintext);
// The same with a given 12-byte nonce, for known-answer checks. Never reuse a nonce under one key.
Result<QByteArray> aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext);
// Opens the combined form; fails for a short box, another key or altered bytes.
Result<QByteArray> aesGcmOpen(QByteArrayView key, QByteArrayView sealed);

// SHA-256 of the bytes: 32 bytes.
QByteArray sha256(QByteArrayView data);

// The outcome of checking one P-256 ECDSA signature over SHA-256 of a message.
enum class SignatureCheck {
    Valid,
    BadKey,       // not a 65-byte uncompressed X9.63 point (0x04, X, Y) on the curve
    BadSignature, // not exactly one strict DER ECDSA-Sig-Value (the whole input, minimal form)
    Mismatch,     // well formed, but not a signature of this message under this key
};
SignatureCheck verifyP256(QByteArrayView publicKey, QByteArrayView derSignature, QByteArrayView message);

} // namespace tmk::crypto
