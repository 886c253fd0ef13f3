// Which theme the user chose: light, dark, or the operating system's choice. Stored by name in
// the account's settings; the theme controller and the appearance settings share it.
#pragma once

#include <QString>

#include <optional>

namespace mervo {

enum class ThemeMode { system, light, dark };

QString themeModeText(ThemeMode mode);  // "system", "light", "dark"
// "light" and "dark"; anything else, or nothing, reads as system.
ThemeMode themeModeFromText(const std::optional<QString>& text);

}  // namespace mervo
