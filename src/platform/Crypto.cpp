/*
 * Seals and opens byte strings with AES-256-GCM, hashes with SHA-256 and checks P-256 signatures
 * through OpenSSL. Sizes are checked before the cipher calls, which take int lengths and read as
 * many key bytes as the cipher needs. Sealing without a nonce draws one through randomBytes and
 * hands it to the overload that does the work; opening takes the same layout apart. verifyP256
 * builds a key from the raw point, then parses the signature strictly, and only then verifies. The
 * functions share no state of their own, and failures come back as values.
 */
#include "platform/Crypto.h"
#include "platform/Threads.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>
#include <memory>

namespace tmk::crypto {

namespace {

// With deleters like this one, unique_ptr frees the OpenSSL object on every early return.
struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// The pointer borrows the view's memory, so it must not outlive the bytes behind the view.
const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Guards the narrowing casts to int. The margin of 64 is more than the 28 bytes of nonce and tag,
// so adding them to an accepted size still stays below INT_MAX.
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
    // A copy would run the destructor once more and could drop the thread's state while OpenSSL
    // objects are still in use.
    ThreadStateRelease(const ThreadStateRelease&) = delete;
    ThreadStateRelease& operator=(const ThreadStateRelease&) = delete;
    ~ThreadStateRelease()
    {
        // The main thread keeps its state between calls.
        if (!isMainThread())
            OPENSSL_thread_stop();
    }
};

} // namespace

Result<QByteArray> randomBytes(qsizetype count)
{
    // A negative count is refused here too, before it can size the array.
    if (!fitsInt(count))
        return fail("Too many random bytes were asked for.");
    QByteArray out(count, Qt::Uninitialized);
    const ThreadStateRelease release;
    // A count of zero skips the generator and returns an empty array. On failure the uninitialized
    // buffer is dropped and never returned.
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
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce loaded, because the nonce is read with the length in force at that moment.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(gcmNonceBytes), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return fail("Sealing could not start.");

    // A 5-byte text gives 33 bytes: nonce at 0 to 11, ciphertext at 12 to 16, tag at 17 to 32.
    QByteArray out(gcmNonceBytes + plaintext.size() + gcmTagBytes, Qt::Uninitialized);
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    std::copy(bytes(nonce), bytes(nonce) + gcmNonceBytes, cursor);
    unsigned char* cipher = cursor + gcmNonceBytes;

    int written = 0;
    // An empty text skips this call, and the result is then just nonce and tag, 28 bytes.
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(context.get(), cipher, &written, bytes(plaintext), int(plaintext.size())) != 1)
        return fail("Sealing failed.");
    int tail = 0;
    // GCM adds no padding, so the ciphertext must be exactly as long as the text; the tag's
    // position relies on that.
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
    // Exactly 28 bytes is allowed: a sealed empty text. The check also keeps cipherSize below from
    // going negative.
    if (sealed.size() < gcmNonceBytes + gcmTagBytes)
        return fail("The sealed box is too short.");
    if (!fitsInt(sealed.size()))
        return fail("The sealed box is too long.");

    // A 33-byte box leaves 33 - 12 - 16 = 5 bytes of ciphertext.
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
    // The bytes written here are not yet authenticated, so they must not leave this function
    // before the final step succeeds.
    if (cipherSize > 0 && EVP_DecryptUpdate(context.get(), plain, &written, cipher, int(cipherSize)) != 1)
        return fail("The sealed box does not open.");
    // The expected tag has to be in place before the final call, which compares it with the
    // computed one.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(gcmTagBytes), tag) != 1)
        return fail("The sealed box does not open.");
    int tail = 0;
    // This is where another key or altered bytes show up. The decrypted bytes in out are then
    // discarded and the caller gets only an error.
    if (EVP_DecryptFinal_ex(context.get(), plain + written, &tail) != 1 || written + tail != cipherSize)
        return fail("The sealed box does not open.");
    return out;
}

QByteArray sha256(QByteArrayView data)
{
    const ThreadStateRelease release;
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    unsigned int size = 0;
    // A failed digest gives an empty array, so a caller can tell it from a real hash by its size.
    if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &size,
                   EVP_sha256(), nullptr) != 1
        || size != SHA256_DIGEST_LENGTH)
        return {};
    return out;
}

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct SigFree {
    void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct GroupFree {
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct PointFree {
    void operator()(EC_POINT* point) const { EC_POINT_free(point); }
};

// One format byte plus two 32-byte coordinates: 1 + 32 + 32 = 65.
constexpr qsizetype p256PointBytes = 65;

// Only the uncompressed form, and only a point that lies on the curve.
std::unique_ptr<EVP_PKEY, PkeyFree> p256Key(QByteArrayView point)
{
    // The size test comes first, so point[0] is not read from an empty view.
    if (point.size() != p256PointBytes || static_cast<unsigned char>(point[0]) != 0x04)
        return nullptr;
    std::unique_ptr<EC_GROUP, GroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!group)
        return nullptr;
    std::unique_ptr<EC_POINT, PointFree> decoded(EC_POINT_new(group.get()));
    if (!decoded
        || EC_POINT_oct2point(group.get(), decoded.get(), bytes(point), size_t(point.size()), nullptr) != 1
        || EC_POINT_is_on_curve(group.get(), decoded.get(), nullptr) != 1
        || EC_POINT_is_at_infinity(group.get(), decoded.get()) == 1)
        return nullptr;

    // The parameters only point at the caller's bytes, so the point has to stay alive until
    // EVP_PKEY_fromdata has run.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.data()),
                                          size_t(point.size())),
        OSSL_PARAM_construct_end(),
    };
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return nullptr;
    // From here the unique_ptr owns the raw key that EVP_PKEY_fromdata created.
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// DER is read strictly: one SEQUENCE that takes the whole input, and encoding the parsed value
// again gives the very same bytes (so no long-form lengths, no padded integers).
bool isStrictDerSignature(QByteArrayView der)
{
    if (der.isEmpty() || !fitsInt(der.size()))
        return false;
    const unsigned char* cursor = bytes(der);
    std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &cursor, long(der.size())));
    // d2i moves the cursor past what it parsed. Stopping short of the end means trailing bytes,
    // which are refused.
    if (!sig || cursor != bytes(der) + der.size())
        return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    // A valid r and s are both at least 1, so zero and negative values are refused before any
    // curve arithmetic.
    if (BN_is_zero(r) || BN_is_zero(s) || BN_is_negative(r) || BN_is_negative(s))
        return false;
    unsigned char* again = nullptr;
    const int size = i2d_ECDSA_SIG(sig.get(), &again);
    // For r = s = 1 the minimal form is 30 06 02 01 01 02 01 01, 8 bytes; any longer spelling of
    // the same values differs in size. A failed encoding gives a size below 1, which cannot equal
    // that of the non-empty input, so the null buffer is not read.
    const bool same = size == der.size() && std::equal(again, again + size, bytes(der));
    OPENSSL_free(again);
    return same;
}

} // namespace

SignatureCheck verifyP256(QByteArrayView publicKey, QByteArrayView derSignature, QByteArrayView message)
{
    // Locals are destroyed in reverse order: context and key first, then the error queue is
    // cleared, and the thread's state goes last.
    const ThreadStateRelease release; // after everything below is freed
    // Outside bytes that fail to parse leave errors behind; nobody else should read them.
    struct ErrorQueueClear {
        ~ErrorQueueClear() { ERR_clear_error(); }
    } const clear;
    // The key is judged before the signature, so when both are malformed the answer is BadKey.
    const auto key = p256Key(publicKey);
    if (!key)
        return SignatureCheck::BadKey;
    if (!isStrictDerSignature(derSignature))
        return SignatureCheck::BadSignature;
    // A message over the size limit is reported as Mismatch without being hashed.
    if (!fitsInt(message.size()))
        return SignatureCheck::Mismatch;
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return SignatureCheck::Mismatch;
    // The message is hashed and checked in this one call. It returns 1 only for a match; 0 and
    // negative error codes both become Mismatch.
    const int verdict = EVP_DigestVerify(context.get(), bytes(derSignature), size_t(derSignature.size()),
                                         bytes(message), size_t(message.size()));
    return verdict == 1 ? SignatureCheck::Valid : SignatureCheck::Mismatch;
}

} // namespace tmk::crypto
