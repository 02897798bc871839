#pragma once

#include "safety/CloudRelay.h"

namespace tmk {

class ActivityLog;
class ApprovalCenter;
class ApprovalPrefs;
class Store;

// The relay's questions about phones; empty ones leave the relay's hooks empty (headless runs).
struct PhoneRelayAlerts {
    CloudRelay::DevicePrompt offer;   // an announced phone
    CloudRelay::DevicePrompt confirm; // an unknown phone that just approved
};

// The two alerts of the approvals screens.
PhoneRelayAlerts standardPhoneRelayAlerts();

// The alerts the launch installs: an override a test program set, else none when nobody can see
// a window, else the standard ones.
void overridePhoneRelayAlerts(PhoneRelayAlerts alerts);
PhoneRelayAlerts launchPhoneRelayAlerts(bool headless);

// Launch steps 7 to 10: publish new requests while sending to the phone is on, retire every
// settled one, the device alerts and the ignored-answer notice, finished calls to the phone
// while sending is on, the relay as the Store's, and the 6 s watch. Hooks found set are kept
// and run after these.
void installPhoneRelay(ApprovalCenter& center, ActivityLog& log, ApprovalPrefs& prefs, CloudRelay& relay,
                       Store& store, PhoneRelayAlerts alerts);

} // namespace tmk
