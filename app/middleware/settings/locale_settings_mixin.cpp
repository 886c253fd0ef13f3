// The installation-wide settings: the interface language the user chose, the debug-information
// switch and two feature switches, all in the application-wide preference store.
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/identity_services.h"
#include "state/locale_controller.h"

namespace mervo {

namespace {

// The same preference keys as in locale_settings_manager.cpp; both classes read one store, so the
// texts must stay equal.
const QString kSelectedLocale = QStringLiteral("kSelectedLocale");
const QString kEnableDebugInfo = QStringLiteral("kEnableDebugInfo");
const QString kUseBackgroundService = QStringLiteral("useBackgroundService");
const QString kTrellanEnabled = QStringLiteral("trellanEnabled");

}  // namespace

// Reads the preference store afresh on each call, so a finished write is seen at once.
std::optional<LocaleChoice> SettingsManager::userSelectedLocale() const {
  const std::optional<QString> stored = PreferencesManager::instance().getString(kSelectedLocale);
  if (!stored) return std::nullopt;
  return LocaleChoice::fromText(*stored);
}

// The device locale goes through the same parsing as a stored choice, which keeps the two
// comparable.
LocaleChoice SettingsManager::activeLocale() const {
  if (auto selected = userSelectedLocale()) return *selected;
  return LocaleChoice::fromText(clientEnvironment().primaryDeviceLocale());
}

QCoro::Task<> SettingsManager::setUserSelectedLocale(std::optional<LocaleChoice> locale) {
  // Also ends the call when nullopt is given and nothing is stored.
  if (locale == userSelectedLocale()) co_return;
  // Taken before the write; afterwards the old locale could no longer be found out.
  const LocaleChoice before = activeLocale();
  auto& preferences = PreferencesManager::instance();
  if (!locale) {
    co_await preferences.removeEntry(kSelectedLocale);
  } else {
    co_await preferences.setString(kSelectedLocale, locale->text());
  }
  // Removing a stored "de" on a device set to "de" changes the choice but not the active locale,
  // and so stays silent.
  if (activeLocale() != before) notifyListeners(QString());
}

// Looks only at the explicit choice, not at activeLocale, so following the device gives nullopt.
std::optional<QString> SettingsManager::selectedLanguageName() const {
  const std::optional<LocaleChoice> selected = userSelectedLocale();
  if (!selected) return std::nullopt;
  return getLanguageName(selected->languageCode, selected->languageCode);
}

// Like the two switches below, off until a value is stored.
bool SettingsManager::debugInfoEnabled() const {
  return PreferencesManager::instance().getBool(kEnableDebugInfo).value_or(false);
}

bool SettingsManager::getUseBackgroundService() const {
  return PreferencesManager::instance().getBool(kUseBackgroundService).value_or(false);
}

bool SettingsManager::getTrellanEnabled() const {
  return PreferencesManager::instance().getBool(kTrellanEnabled).value_or(false);
}

}  // namespace mervo
