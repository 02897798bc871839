#pragma once

#include "app/AppWindows.h"

#include <QList>

namespace tmk {

class Store;

// The pages of the settings window, in order, on the shared services.
QList<appWindows::Page> settingsPages(Store& store);

} // namespace tmk
