// Scenes of the settings screens.
#include "Scenes.h"

#include "ui/settings/SafetyChangeAlert.h"

namespace {

// Builds one alert that lists three changed groups of settings; it needs no store, and the caller
// owns it.
const tmk::screens::Register safetyChange(QStringLiteral("safety-change"), [] {
    return new tmk::SafetyChangeAlert({QStringLiteral("safety defaults"), QStringLiteral("safety rules"),
                                       QStringLiteral("connection environments and read-only flags")});
});

} // namespace
