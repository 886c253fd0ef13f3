#include "ui/theme/platform_theme.h"

#include "ui/theme/mervo_style.h"

#include "functions/async.h"
#include "functions/date_texts.h"
#include "functions/emoji.h"
#include "functions/image_functions.h"
#include "functions/locale_texts.h"
#include "platform/color_scheme.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/themed_widgets.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <iterator>
#include <mutex>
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
// sets up the emoji font's engine at its size as well (about 15 ms for the emoji alone). They
// are set up in the turns of the loop after the theme, while the start waits for the password's
// workers, so that the list's first frame finds them ready: one engine a turn, so
// that the password's check and the account's opening go on as soon as their workers are done.
void warmUpFirstFrameStep(int step) {
  const PlatformTheme& platform = PlatformTheme::instance();
  const TextTheme text = platform.themeOf().text;
  struct Engine {
    QFont font;
    QString text;
  };
  const QString withEmoji = QStringLiteral("Ab 1 \U0001F44D");
  const auto textEngine = [&](double size, QFont::Weight weight, bool emoji) {
    return Engine{platform.fontOf(nullptr, size, weight), emoji ? withEmoji : withEmoji.left(4)};
  };
  const auto iconEngine = [](IconFont family, int size) {
    QFont font(iconFontFamily(family));
    font.setPixelSize(size);
    return Engine{font, QString(QChar(0xe000))};
  };
  // The rows' dates and badges, their previews, their titles, the app bar's title, and the
  // list's and the app bar's icons.
  const Engine engines[] = {textEngine(text.bodyMedium, QFont::Normal, true),
                            textEngine(text.titleMedium(), QFont::Bold, true),
                            textEngine(text.bodySmall(), QFont::Normal, true),
                            textEngine(text.titleLarge(), QFont::Normal, false),
                            iconEngine(IconFont::materialIcons, 24),
                            iconEngine(IconFont::materialIcons, 20),
                            iconEngine(IconFont::materialIcons, 15),
                            iconEngine(IconFont::materialIconsOutlined, 24)};
  const int engineSteps = int(std::size(engines));
  // Then the glyphs of the rows' texts, drawn once: a glyph's picture is rendered (an emoji's
  // decoded) the first time it is drawn at its size, into a cache that every raster painter
  // shares.
  constexpr int kGlyphSteps = 3;
  if (step < 0 || step >= engineSteps + kGlyphSteps) return;
  if (step < engineSteps) {
    QFontMetricsF(engines[step].font).horizontalAdvance(engines[step].text);
  } else {
    static const QString printable = [] {
      QString all;
      for (char16_t c = 0x21; c < 0x7f; ++c) all += QChar(c);
      return all + QStringLiteral(" \U0001F44D");
    }();
    QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    painter.setFont(engines[step - engineSteps].font);
    painter.drawText(QPointF(0, 4), printable);
  }
  QMetaObject::invokeMethod(
      qApp, [step] { warmUpFirstFrameStep(step + 1); }, Qt::QueuedConnection);
}

}  // namespace

void applyThemeToApplication() {
  if (!qApp) return;
  // The style and the first texts resolve the theme's families.
  loadBundledFonts();
  const MervoTheme theme = PlatformTheme::instance().themeOf();
  installMervoStyle();
  QApplication::setPalette(theme.palette());
  QApplication::setFont(theme.font());
  ThemedWidgets::instance().setTheme(theme);
  static bool warmUpPosted = false;
  if (!std::exchange(warmUpPosted, true)) {
    QMetaObject::invokeMethod(
        qApp, [] { warmUpFirstFrameStep(0); }, Qt::QueuedConnection);
  }
}

void warmUpFirstFrameInWorkers() {
  // The chat list's first rows show their contacts' pictures and their dates, and their texts
  // are searched for emoji (a table of some thousand sequences, built on first use).
  warmUpPictureDecoders();
  prepareDateFormatsAhead(AppLocale::current());
  static std::once_flag emoji;
  std::call_once(emoji, [] { workerPool().start([] { emojiRegEx(); }); });
}

QFont PlatformTheme::fontOf(const QWidget* context, double logicalPixels,
                            QFont::Weight weight) const {
  QFont font = themeOf(context).font();
  setLogicalPixelSize(font, logicalPixels);
  font.setWeight(weight);
  return font;
}

}  // namespace mervo
