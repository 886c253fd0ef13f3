// The screen brightness over the backlight device, set through logind's session (which lets a
// program of the session set it without rights of its own). Declared without D-Bus types, as
// the rest of the library does not see the D-Bus module.
#pragma once

#include "platform/screen_brightness.h"

#include <QString>

#include <memory>

namespace mervo {

// The first device below the backlight folder (empty: "/sys/class/backlight"), over the system
// bus at this address (empty: the usual one). Where logind does not set it, the application's
// value is only remembered, as before.
std::unique_ptr<ScreenBrightness> createBacklightBrightness(const QString& backlightFolder = {},
                                                            const QString& systemAddress = {});

}  // namespace mervo
