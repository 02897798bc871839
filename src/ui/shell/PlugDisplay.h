#pragma once

#include "activity/ActivityEvent.h"

#include <QColor>
#include <QString>

namespace tmk {

// How a call's plug looks wherever a call is shown: its symbol and its colour. Pure.

// The symbol of a plug id: an exact, case-sensitive match of the screens' own table (not the
// catalogue's symbol), "powerplug" for any other id.
QString plugSymbol(const QString& plug);
inline QString plugSymbol(const ActivityEvent& event) { return plugSymbol(event.plug); }

// The catalogue tint of the plug, through colorForName; the accent colour for an id not in it.
QColor plugTint(const QString& plug);
inline QColor plugTint(const ActivityEvent& event) { return plugTint(event.plug); }

} // namespace tmk
