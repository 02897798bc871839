#pragma once

#include <QLocale>
#include <QTimeZone>

namespace tmk {

// The user's calendar as the auto-approve windows see it: a time zone for the minute and
// weekday of a moment, a locale for the texts. The system's in the app, fixed ones in tests.
struct Calendar {
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale = QLocale::system();

    static Calendar system() { return {}; }
};

} // namespace tmk
