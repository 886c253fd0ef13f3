/*
 * Reads and writes the installation-wide language choice and reads three switches, straight from
 * the preference store and not from the account's settings map. A locale is kept as one text that
 * LocaleChoice splits and joins again. Without a stored choice the device locale is the active
 * one, and a change of choice notifies listeners only if it alters that active locale.
 */
#include "middleware/settings/locale_settings_manager.h"

#include "middleware/preferences/preferences_manager.h"
#include "model/identity_services.h"
#include "state/locale_controller.h"

#include <QStringList>

namespace mervo {

namespace {

const Logger localeSettingsLogger(QStringLiteral("LocaleSettingsManager"));

const QString kSelectedLocale = QStringLiteral("kSelectedLocale");
const QString kEnableDebugInfo = QStringLiteral("kEnableDebugInfo");
const QString kUseBackgroundService = QStringLiteral("useBackgroundService");
const QString kTrellanEnabled = QStringLiteral("trellanEnabled");

}  // namespace

// "pt_BR" gives "pt" and "BR", "de" gives "de" without a country, and "zh_Hant_TW" gives "zh" and
// "Hant", since only the second part is taken as the country.
LocaleChoice LocaleChoice::fromText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('_'));
  LocaleChoice choice{parts.value(0), std::nullopt};
  if (parts.size() >= 2) choice.countryCode = parts[1];
  return choice;
}

// Inverse of fromText for text with at most one "_".
QString LocaleChoice::text() const {
  if (!countryCode) return languageCode;
  return languageCode + QLatin1Char('_') + *countryCode;
}

LocaleSettingsManager::LocaleSettingsManager(SettingsManagerBase& store)
    : SettingsTopic(store, &localeSettingsLogger) {}

std::optional<LocaleChoice> LocaleSettingsManager::userSelectedLocale() const {
  const std::optional<QString> stored = PreferencesManager::instance().getString(kSelectedLocale);
  if (!stored) return std::nullopt;
  return LocaleChoice::fromText(*stored);
}

LocaleChoice LocaleSettingsManager::activeLocale() const {
  if (auto selected = userSelectedLocale()) return *selected;
  return LocaleChoice::fromText(clientEnvironment().primaryDeviceLocale());
}

QCoro::Task<> LocaleSettingsManager::setUserSelectedLocale(std::optional<LocaleChoice> locale) {
  // Compares the stored choices, not the active locales: with device locale "de" and nothing
  // stored, choosing "de" is still written.
  if (locale == userSelectedLocale()) co_return;
  // Must be read before the store changes, as activeLocale looks the choice up afresh on each
  // call.
  const LocaleChoice before = activeLocale();
  auto& preferences = PreferencesManager::instance();
  if (!locale) {
    co_await preferences.removeEntry(kSelectedLocale);
  } else {
    co_await preferences.setString(kSelectedLocale, locale->text());
  }
  // In the "de" example the active locale is the same before and after, so nobody is notified.
  if (activeLocale() != before) notifyStoreAndTopic(QString());
}

std::optional<QString> LocaleSettingsManager::selectedLanguageName() const {
  const std::optional<LocaleChoice> selected = userSelectedLocale();
  if (!selected) return std::nullopt;
  // The code is passed twice and the country is left out, so "pt_BR" asks for "pt".
  return getLanguageName(selected->languageCode, selected->languageCode);
}

bool LocaleSettingsManager::debugInfoEnabled() const {
  return PreferencesManager::instance().getBool(kEnableDebugInfo).value_or(false);
}

bool LocaleSettingsManager::getUseBackgroundService() const {
  return PreferencesManager::instance().getBool(kUseBackgroundService).value_or(false);
}

bool LocaleSettingsManager::getTrellanEnabled() const {
  return PreferencesManager::instance().getBool(kTrellanEnabled).value_or(false);
}

}  // namespace mervo
