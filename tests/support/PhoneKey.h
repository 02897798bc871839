#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace tmk::test {

// A P-256 signing key as a companion phone holds it: made fresh or read from a PEM file, its
// public half in X9.63 form, DER signatures over SHA-256.
class PhoneKey {
public:
    static PhoneKey generate();
    static std::optional<PhoneKey> fromPem(QByteArrayView pem);

    QByteArray publicKey() const;             // 65 bytes: 0x04, X, Y
    QByteArray sign(QByteArrayView message) const; // DER ECDSA-Sig-Value
    QByteArray pem() const;                   // the private key, PKCS#8 PEM

private:
    explicit PhoneKey(std::shared_ptr<EVP_PKEY> key) : m_key(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace tmk::test
