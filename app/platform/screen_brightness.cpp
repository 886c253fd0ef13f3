/*
 * Chooses the ScreenBrightness object that the program works with. An object set for tests comes
 * first; otherwise a platform object is made on first use and kept. On Windows that object holds
 * the application's value in memory and sends nothing to the screen, while elsewhere
 * createBacklightBrightness supplies it.
 */
#include "platform/screen_brightness.h"

#include "functions/errors.h"

#ifndef _WIN32
#include "platform/screen_brightness_dbus.h"
#endif

#include <QDir>
#include <QFile>

#include <optional>

namespace mervo {
namespace {

#ifdef _WIN32

// The system value is read from a backlight device when there is one; the application's own
// value is only remembered.
class RememberedScreenBrightness final : public ScreenBrightness {
 public:
  QCoro::Task<double> systemBrightness() override { co_return readBacklight(); }
  QCoro::Task<double> applicationBrightness() override {
    // Without an override the application's brightness is the system's, so this can throw as
    // systemBrightness does.
    if (_application) co_return double(*_application);
    co_return readBacklight();
  }
  QCoro::Task<> setApplicationBrightness(double brightness) override {
    _application = brightness;
    co_return;
  }
  QCoro::Task<> resetApplicationBrightness() override {
    _application.reset();
    co_return;
  }

 private:
  static double readBacklight() {
    const QDir backlights(QStringLiteral("/sys/class/backlight"));
    for (const QString& name : backlights.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const auto value = readNumber(backlights.filePath(name + QStringLiteral("/brightness")));
      const auto maximum =
          readNumber(backlights.filePath(name + QStringLiteral("/max_brightness")));
      // A device counts only if both numbers can be read, and the test for a positive maximum
      // keeps the division valid: 120 of 240 gives 0.5.
      if (value && maximum && *maximum > 0) return *value / *maximum;
    }
    throw MervoError(QStringLiteral("No screen brightness on this machine"));
  }
  static std::optional<double> readNumber(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const double value = file.readAll().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
  }

  std::optional<double> _application;
};
#endif

// The holder is a static inside a function, so it exists whenever it is first asked for.
std::shared_ptr<ScreenBrightness>& overrideBrightness() {
  static std::shared_ptr<ScreenBrightness> brightness;
  return brightness;
}

}  // namespace

ScreenBrightness& ScreenBrightness::instance() {
  // Looked at on each call, so a test object takes effect at once and setting null brings the
  // platform's object back. A reference obtained earlier does not follow the change.
  if (overrideBrightness()) return *overrideBrightness();
#ifdef _WIN32
  static RememberedScreenBrightness platform;
  return platform;
#else
  // Never destroyed: its bus connection must not outlive the application object in a static.
  static ScreenBrightness* const platform = createBacklightBrightness().release();
  return *platform;
#endif
}

void ScreenBrightness::setInstanceForTests(std::shared_ptr<ScreenBrightness> brightness) {
  overrideBrightness() = std::move(brightness);
}

}  // namespace mervo
