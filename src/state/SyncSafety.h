#pragma once

#include "state/ClientSettings.h"
#include "state/Connection.h"
#include "state/SafetyDefaults.h"
#include "state/SafetyRule.h"

#include <QSet>
#include <QString>

// Whether a change that came from another computer only tightens this computer's safety
// settings, so it may apply at once. Anything else waits for the user's yes, because whoever can
// write the sync folder could otherwise allow everything. `held` is this computer's live record,
// or null when there is none (a tombstone counts as none). Pure.
namespace tmk::syncSafety {

// Every default the same or stricter (allow < ask < deny), no owner check switched off, the
// time-out not turned to approve, auto-approve unchanged.
bool tightens(const SafetyDefaults& held, const SafetyDefaults& incoming);
// A new deny rule; a rule whose only change is a higher action or its note; a tombstone on an
// allow rule. A new ask rule does not count: it can beat a default of deny.
bool tightens(const SafetyRule* held, const SafetyRule& incoming);
// Away from trusted, or from standard to readOnly or askAll; blocked; a plug switched off. An
// app not held counts as standard, and so does a tombstone.
bool tightens(const ClientSettings* held, const ClientSettings& incoming);
// A tier raised or read-only switched on; a connection new here.
bool tightens(const Connection* held, const Connection& incoming);
// Plugs only switched off.
bool tightensPlugs(const QSet<QString>& held, const QSet<QString>& incoming);
// The pause only switched on.
bool tightensPause(bool held, bool incoming);

} // namespace tmk::syncSafety
