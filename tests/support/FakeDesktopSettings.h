#pragma once

#include "platform/DesktopSettings.h"

namespace tmk::test {

// Counts the settings pages it was asked to open.
class FakeDesktopSettings : public DesktopSettings {
public:
    void openNotifications() override { ++notificationsOpened; }
    int notificationsOpened = 0;
};

} // namespace tmk::test
