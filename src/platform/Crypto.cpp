#include "platform/Crypto.h"
#include "platform/Threads.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace tmk::crypto {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

bool fitsInt(qsizetype size)
{
    return size >= 0 && size <= qsizetype(INT_MAX - 64);
}

// OpenSSL keeps state per thread (its error queue, a random generator). A pool thread may still
// be ending when the process exits, and OpenSSL's exit handler then drops what other threads
// hold unfreed; so a worker gives its state back when each call is done. The next call on that
// thread makes it again.
struct ThreadStateRelease {
    ThreadStateRelease() = default;
    ThreadStateRelease(const ThreadStateRelease&) = delete;
    ThreadStateRelease& operator=(const ThreadStateRelease&) = delete;
    ~ThreadStateRelease()
    {
        if (!isMainThread())
            OPENSSL_thread_stop();
    }
};

} // namespace

Result<QByteArray> randomBytes(qsizetype count)
{
    if (!fitsInt(count))
        return fail("Too many random bytes were asked for.");
    QByteArray out(count, Qt::Uninitialized);
    const ThreadStateRelease release;
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        return fail("The system's random generator gave no bytes.");
    return out;
}

Result<QByteArray> aesGcmSeal(QByteArrayView key, QByteArrayView plaintext)
{
    Result<QByteArray> nonce = randomBytes(gcmNonceBytes);
    if (!nonce)
        return nonce.error();
    return aesGcmSeal(key, nonce.value(), plaintext);
}

Result<QByteArray> aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext)
{
    const ThreadStateRelease release; // after the context below is freed
    // A shorter key would make OpenSSL read past its end.
    if (key.size() != aesKeyBytes)
        return fail("The key does not have 32 bytes.");
    if (nonce.size() != gcmNonceBytes)
        return fail("The nonce does not have 12 bytes.");
    if (!fitsInt(plaintext.size()))
        return fail("The text is too long to seal.");

    Context context(EVP_CIPHER_CTX_new());
    if (!context)
        return fail("Sealing could not start.");
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(gcmNonceBytes), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return fail("Sealing could not start.");

    QByteArray out(gcmNonceBytes + plaintext.size() + gcmTagBytes, Qt::Uninitialized);
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    std::copy(bytes(nonce), bytes(nonce) + gcmNonceBytes, cursor);
    unsigned char* cipher = cursor + gcmNonceBytes;

    int written = 0;
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(context.get(), cipher, &written, bytes(plaintext), int(plaintext.size())) != 1)
        return fail("Sealing failed.");
    int tail = 0;
    if (EVP_EncryptFinal_ex(context.get(), cipher + written, &tail) != 1 || written + tail != plaintext.size())
        return fail("Sealing failed.");
    // OpenSSL hands the tag back apart from the ciphertext: it goes last.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(gcmTagBytes), cipher + plaintext.size()) != 1)
        return fail("Sealing failed.");
    return out;
}

Result<QByteArray> aesGcmOpen(QByteArrayView key, QByteArrayView sealed)
{
    const ThreadStateRelease release; // after the context below is freed
    if (key.size() != aesKeyBytes)
        return fail("The key does not have 32 bytes.");
    if (sealed.size() < gcmNonceBytes + gcmTagBytes)
        return fail("The sealed box is too short.");
    if (!fitsInt(sealed.size()))
        return fail("The sealed box is too long.");

    const qsizetype cipherSize = sealed.size() - gcmNonceBytes - gcmTagBytes;
    const unsigned char* nonce = bytes(sealed);
    const unsigned char* cipher = nonce + gcmNonceBytes;
    // EVP_CTRL_GCM_SET_TAG takes a non-const pointer; give it a copy.
    unsigned char tag[gcmTagBytes];
    std::copy(cipher + cipherSize, cipher + cipherSize + gcmTagBytes, tag);

    Context context(EVP_CIPHER_CTX_new());
    if (!context)
        return fail("Opening could not start.");
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(gcmNonceBytes), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), nonce) != 1)
        return fail("Opening could not start.");

    QByteArray out(cipherSize, Qt::Uninitialized);
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (cipherSize > 0 && EVP_DecryptUpdate(context.get(), plain, &written, cipher, int(cipherSize)) != 1)
        return fail("The sealed box does not open.");
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(gcmTagBytes), tag) != 1)
        return fail("The sealed box does not open.");
    int tail = 0;
    if (EVP_DecryptFinal_ex(context.get(), plain + written, &tail) != 1 || written + tail != cipherSize)
        return fail("The sealed box does not open.");
    return out;
}

} // namespace tmk::crypto
