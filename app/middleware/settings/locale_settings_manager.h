// The installation-wide settings: the interface language the user chose, the debug-information
// switch and two feature switches, all in the application-wide preference store.
#pragma once

#include "middleware/settings/settings_topic.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// A user interface locale: "de", or "pt_BR" with its country.
struct LocaleChoice {
  QString languageCode;
  std::optional<QString> countryCode;

  // Split at "_": the language, then the country; further parts are ignored.
  static LocaleChoice fromText(const QString& text);
  QString text() const;
  friend bool operator==(const LocaleChoice&, const LocaleChoice&) = default;
};

class LocaleSettingsManager final : public SettingsTopic {
 public:
  explicit LocaleSettingsManager(SettingsManagerBase& store);
  // The topic of the process-wide settings store.
  static LocaleSettingsManager& instance();

  std::optional<LocaleChoice> userSelectedLocale() const;
  // The user's choice, else the device locale.
  LocaleChoice activeLocale() const;
  // Notifies only when the active locale changed.
  QCoro::Task<> setUserSelectedLocale(std::optional<LocaleChoice> locale);
  // The chosen language's own name; nothing while the device language is followed.
  std::optional<QString> selectedLanguageName() const;
  bool debugInfoEnabled() const;
  bool getUseBackgroundService() const;
  bool getTrellanEnabled() const;
};

}  // namespace mervo
