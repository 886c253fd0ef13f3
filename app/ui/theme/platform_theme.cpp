#include "ui/theme/platform_theme.h"

#include "ui/theme/mervo_style.h"

#include "platform/color_scheme.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/themed_widgets.h"

#include <QApplication>
#include <QFontMetricsF>

#include <utility>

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

namespace {

// The font engines the home's first frame draws with: each family, size and weight is an engine
// of its own, set up through fontconfig and FreeType on first use, and a text with an emoji
// sets up the emoji font's engine at its size as well (about 15 ms for the emoji alone). Run in
// the first turn of the loop after the theme, while the start waits for the password's workers,
// so that the list's first frame finds them ready.
void warmUpStartFontEngines() {
  const PlatformTheme& platform = PlatformTheme::instance();
  const TextTheme text = platform.themeOf().text;
  struct Style {
    double size;
    QFont::Weight weight;
    bool withEmoji;
  };
  // The rows' dates and badges, their previews, their titles, and the app bar's title.
  const Style styles[] = {{text.bodySmall(), QFont::Normal, true},
                          {text.bodyMedium, QFont::Normal, true},
                          {text.titleMedium(), QFont::Bold, true},
                          {text.titleLarge(), QFont::Normal, false}};
  const QString withEmoji = QStringLiteral("Ab 1 \U0001F44D");
  for (const Style& style : styles) {
    QFontMetricsF(platform.fontOf(nullptr, style.size, style.weight))
        .horizontalAdvance(style.withEmoji ? withEmoji : withEmoji.left(4));
  }
  // The list's and the app bar's icons.
  struct Icon {
    IconFont font;
    int size;
  };
  static constexpr Icon kIcons[] = {{IconFont::materialIcons, 15},
                                    {IconFont::materialIcons, 20},
                                    {IconFont::materialIcons, 24},
                                    {IconFont::materialIconsOutlined, 24}};
  for (const Icon& icon : kIcons) {
    QFont font(iconFontFamily(icon.font));
    font.setPixelSize(icon.size);
    QFontMetricsF(font).horizontalAdvance(QChar(0xe000));
  }
}

}  // namespace

void applyThemeToApplication() {
  if (!qApp) return;
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  installMervoStyle();
  QApplication::setPalette(theme.palette());
  QApplication::setFont(theme.font());
  ThemedWidgets::instance().setTheme(theme);
  static bool warmUpPosted = false;
  if (!std::exchange(warmUpPosted, true)) {
    QMetaObject::invokeMethod(
        qApp, [] { warmUpStartFontEngines(); }, Qt::QueuedConnection);
  }
}

QFont PlatformTheme::fontOf(const QWidget* context, double logicalPixels,
                            QFont::Weight weight) const {
  QFont font = themeOf(context).font();
  setLogicalPixelSize(font, logicalPixels);
  font.setWeight(weight);
  return font;
}

}  // namespace mervo
