// Key, signature and status bytes from outside into the check of a phone's answer: no crash, and
// never a trusted or unknown-device verdict for bytes that do not form a valid key.
#include "safety/ApprovalSigning.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // First byte: the key's length; second: the signature's; the rest is the status.
    const qsizetype keyLength = std::min<qsizetype>(uchar(bytes[0]), bytes.size() - 2);
    const qsizetype signatureLength = std::min<qsizetype>(uchar(bytes[1]), bytes.size() - 2 - keyLength);
    tmk::ApprovalSigning::SignedAnswer answer;
    answer.requestID = QUuid(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    answer.publicKey = bytes.mid(2, keyLength);
    answer.signature = bytes.mid(2 + keyLength, signatureLength);
    answer.status = QString::fromUtf8(bytes.mid(2 + keyLength + signatureLength));
    answer.deviceID = QStringLiteral("PHONE-1");
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1774001730'000, Qt::UTC);
    answer.answeredAt = now;
    const auto verdict = tmk::ApprovalSigning::verify(answer, now, {{QStringLiteral("PHONE-1"), answer.publicKey}}, now);
    // A random signature never checks out.
    if (verdict.kind != tmk::ApprovalSigning::Verdict::Kind::Rejected && answer.publicKey.size() != 65)
        std::abort();
    return 0;
}
