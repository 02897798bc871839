#pragma once

#include <QString>
#include <QStringList>

namespace tmk {

// The named system sounds of the approval settings, played through the desktop's sound theme
// (libcanberra). Playing happens on a worker thread and never waits; a name without a sound
// ("None" among them), a missing sound server and every other error play nothing. Any thread.
class SystemSound {
public:
    // The nine names in their stored spelling, in the picker's order.
    static const QStringList& names();
    // The freedesktop sound theme's event id for a name; empty when it has none.
    static QString eventId(const QString& name);
    static void play(const QString& name);
};

} // namespace tmk
