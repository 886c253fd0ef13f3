/*
 * Decides whether the system prefers a dark theme, from the registry on Windows and the desktop
 * portal elsewhere, with the palette as the last resort for both. An installed scheme takes
 * precedence until a null one is set.
 */
#include "platform/color_scheme.h"

#include <QGuiApplication>
#include <QPalette>

#ifdef _WIN32
#include <QSettings>
#endif

namespace mervo {

namespace {

bool paletteLooksDark() {
  if (!qGuiApp) return false;
  // A window colour of #202020 has a lightness of 32/255, about 0.13, and counts as dark.
  return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

class PlatformColorScheme : public SystemColorScheme {
 public:
  bool prefersDark() const override {
#ifdef _WIN32
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    if (light.isValid()) return light.toInt() == 0;
    return paletteLooksDark();
#else
    // The portal is asked once: a theme decision runs at every redraw.
    static const int portal = portalColorScheme();
    if (portal == 1) return true;
    if (portal == 2) return false;
    // Any other answer, such as 0 for no preference, leaves the decision to the palette.
    return paletteLooksDark();
#endif
  }
};

std::shared_ptr<const SystemColorScheme>& installed() {
  static std::shared_ptr<const SystemColorScheme> scheme;
  return scheme;
}

}  // namespace

const SystemColorScheme& SystemColorScheme::instance() {
  static const PlatformColorScheme platform;
  const auto& scheme = installed();
  // Replacing the scheme can destroy the old one, so the reference must not be kept across
  // setInstance().
  return scheme ? *scheme : platform;
}

void SystemColorScheme::setInstance(std::shared_ptr<const SystemColorScheme> scheme) {
  installed() = std::move(scheme);
}

}  // namespace mervo
