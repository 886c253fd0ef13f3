/*
 * Keeps two process-wide slots that a higher layer fills through setInstance: one for the chosen
 * interface locale, which falls back to the stored preference, and one for the company updater,
 * which stays null until it is filled.
 */
#include "config/settings_hooks.h"

#include "middleware/preferences/preferences_manager.h"
#include "state/locale_controller.h"

namespace mervo {
namespace {

class PreferenceLocaleSource final : public LocaleSettingsSource {
 public:
  std::optional<QString> userSelectedLocale() const override {
    auto value = PreferencesManager::instance().getString(QString::fromLatin1(kSelectedLocaleKey));
    // An empty stored text counts as no choice, so initialInterfaceLocale goes on to the device
    // locale.
    if (value && value->isEmpty()) return std::nullopt;
    return value;
  }
};

std::shared_ptr<const LocaleSettingsSource>& installedLocaleSource() {
  static std::shared_ptr<const LocaleSettingsSource> source;
  return source;
}

std::shared_ptr<CompanyInfoUpdater>& installedUpdater() {
  static std::shared_ptr<CompanyInfoUpdater> updater;
  return updater;
}

}  // namespace

const LocaleSettingsSource& LocaleSettingsSource::instance() {
  static const PreferenceLocaleSource preferences;
  // Checked on each call, so installing null brings the stored preference back.
  if (installedLocaleSource()) return *installedLocaleSource();
  return preferences;
}

void LocaleSettingsSource::setInstance(std::shared_ptr<const LocaleSettingsSource> source) {
  installedLocaleSource() = std::move(source);
}

QString initialInterfaceLocale() {
  return LocaleSettingsSource::instance().userSelectedLocale().value_or(primaryDeviceLocale());
}

CompanyInfoUpdater* CompanyInfoUpdater::instance() {
  return installedUpdater().get();
}

void CompanyInfoUpdater::setInstance(std::shared_ptr<CompanyInfoUpdater> updater) {
  installedUpdater() = std::move(updater);
}

}  // namespace mervo
