/*
 * Converts the theme choice to its stored name and back; an absent or unknown name reads as
 * system, so all three modes survive the round trip.
 */
#include "types/theme_mode.h"

namespace mervo {

QString themeModeText(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return QStringLiteral("light");
    case ThemeMode::dark:
      return QStringLiteral("dark");
    case ThemeMode::system:
      break;
  }
  return QStringLiteral("system");
}

ThemeMode themeModeFromText(const std::optional<QString>& text) {
  if (text == QStringLiteral("light")) return ThemeMode::light;
  if (text == QStringLiteral("dark")) return ThemeMode::dark;
  return ThemeMode::system;
}

}  // namespace mervo
