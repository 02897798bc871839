/*
 * Wraps an OpenSSL P-256 private key that can be generated, loaded from PEM, exported and used for
 * signing. Both factories hand the raw key to a shared pointer, so copies of a PhoneKey use the
 * same key and the last one frees it. Failures differ: generate() throws, fromPem() gives none,
 * and the exports and sign() return empty bytes.
 */
#include "support/PhoneKey.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace tmk::test {

namespace {
std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}
} // namespace

PhoneKey PhoneKey::generate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("no P-256 key");
    return PhoneKey(own(key));
}

std::optional<PhoneKey> PhoneKey::fromPem(QByteArrayView pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // A failed parse leaves entries in the thread's OpenSSL error queue, where a later, unrelated
    // check could pick them up.
    ERR_clear_error();
    if (!key)
        return std::nullopt;
    return PhoneKey(own(key));
}

QByteArray PhoneKey::publicKey() const
{
    // One format byte and two coordinates of 32 bytes make 65.
    QByteArray out(65, Qt::Uninitialized);
    size_t size = 0;
    if (EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), &size)
        != 1)
        return {};
    out.resize(qsizetype(size));
    return out;
}

QByteArray PhoneKey::sign(QByteArrayView message) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t size = 0;
    QByteArray out;
    // The first EVP_DigestSign has no output buffer and only reports the largest size, 72 bytes
    // for P-256. The second signs and sets the real length, often 70 or 71, so the array is cut to
    // it.
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key.get()) == 1
        && EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(message.data()),
                          size_t(message.size()))
               == 1) {
        out.resize(qsizetype(size));
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(out.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size()))
            == 1)
            out.resize(qsizetype(size));
        else
            out.clear();
    }
    EVP_MD_CTX_free(context);
    return out;
}

QByteArray PhoneKey::pem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray out;
    if (PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // The data pointer belongs to the BIO, so the bytes are copied before it is freed.
        out = QByteArray(data, qsizetype(size));
    }
    BIO_free(bio);
    return out;
}

} // namespace tmk::test
