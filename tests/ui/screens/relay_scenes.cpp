// The phone relay's two trust alerts, as the user meets them.
#include "Scenes.h"

#include "ui/approvals/RelayAlerts.h"

namespace tmk {
namespace {

const QString kCode = QStringLiteral("1A2B-3C4D-5E6F-7081-92A3-B4C5-D6E7-F809");

screens::Register offer(QStringLiteral("trust-offer"), [] {
    return makeTrustAlert(offerTrustTexts(QStringLiteral("Anna's iPhone"), kCode)).release();
});
screens::Register ask(QStringLiteral("trust-ask"), [] {
    return makeTrustAlert(askTrustTexts(QStringLiteral("Anna's iPhone"), kCode)).release();
});

} // namespace
} // namespace tmk
