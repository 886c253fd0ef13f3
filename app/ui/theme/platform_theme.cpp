#include "ui/theme/platform_theme.h"

#include "ui/theme/mervo_style.h"

#include "platform/color_scheme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/themed_widgets.h"

#include <QApplication>

namespace mervo {

PlatformTheme& PlatformTheme::instance() {
  static PlatformTheme theme;
  return theme;
}

bool PlatformTheme::isLightMode(const QWidget*) const {
  switch (ThemeController::instance().mode()) {
    case ThemeMode::light:
      return true;
    case ThemeMode::dark:
      return false;
    case ThemeMode::system:
      break;
  }
  return !SystemColorScheme::instance().prefersDark();
}

const PlatformColors& PlatformTheme::themeColorsOf(const QWidget* context) const {
  if (isLightMode(context)) return LightThemeColors::instance();
  return DarkThemeColors::instance();
}

MervoTheme PlatformTheme::themeOf(const QWidget* context) const {
  return isLightMode(context) ? mervoLightTheme() : mervoDarkTheme();
}

std::optional<QColor> PlatformTheme::chatStreamAppBarColor(const QWidget* context) const {
  return chatStreamAppBarColor(themeOf(context));
}

std::optional<QColor> PlatformTheme::chatStreamAppBarColor(const MervoTheme& theme) {
  if (!theme.appBarBackground) return std::nullopt;
  QColor color = *theme.appBarBackground;
  color.setAlpha(theme.isLight() ? 228 : 200);
  return color;
}

void applyThemeToApplication() {
  if (!qApp) return;
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  installMervoStyle();
  QApplication::setPalette(theme.palette());
  QApplication::setFont(theme.font());
  ThemedWidgets::instance().setTheme(theme);
}

QFont PlatformTheme::fontOf(const QWidget* context, double logicalPixels,
                            QFont::Weight weight) const {
  QFont font = themeOf(context).font();
  setLogicalPixelSize(font, logicalPixels);
  font.setWeight(weight);
  return font;
}

}  // namespace mervo
