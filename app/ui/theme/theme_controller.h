// Which theme is in force: light, dark, or the operating system's choice, stored per account.
#pragma once

#include "functions/change_notifier.h"
#include "types/theme_mode.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

// The appearance settings of the current account's settings store, as far as the theme needs
// them. Until the settings managers install theirs, nothing is stored and nothing is written.
class ThemeModeStore {
 public:
  static constexpr char kThemeModeKey[] = "kThemeMode";

  virtual ~ThemeModeStore() = default;
  // AppearanceSettingsManager.themeMode.
  virtual ThemeMode themeMode() const = 0;
  // Writes the text under kThemeMode and notifies the store's listeners.
  virtual void setThemeMode(ThemeMode mode) = 0;
  // SettingsManagerBase.flushSettings: writes the current account's settings to its preferences
  // (nothing without an account).
  virtual QCoro::Task<> flushSettings(bool shouldNotify) = 0;

  static ThemeModeStore& instance();
  static void setInstance(std::shared_ptr<ThemeModeStore> store);
};

class ThemeController : public ChangeNotifier {
 public:
  static ThemeController& instance();

  ThemeMode mode() const { return _mode; }
  // Takes the stored mode; notifies only when it changed.
  ThemeMode reload();
  // Notifies before it awaits the write, so the screen changes at once.
  QCoro::Task<> setMode(ThemeMode mode);

  static void resetForTests();

 private:
  ThemeController();
  ThemeMode _mode = ThemeMode::system;
};

}  // namespace mervo
