/*
 * Holds the process-wide settings store and loads the current account's document into its map. The
 * instance functions of the topics lead to the topics inside that one store, so they share its
 * map. initializeSettings empties the map, reads and parses the document, then adjusts the lock
 * entries and flushes; a document that cannot be used leaves the map empty.
 */
#include "middleware/settings/settings_manager.h"

#include "middleware/preferences/account_preferences.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "model/model_services.h"

#include <memory>

namespace mervo {

namespace {

const Logger settingsManagerLogger(QStringLiteral("SettingsManager"));

// A function-local static is built on first use, so the holder does not depend on the
// initialization order of other files.
std::unique_ptr<SettingsManager>& settingsManagerInstalled() {
  static std::unique_ptr<SettingsManager> manager;
  return manager;
}

}  // namespace

SettingsManager& SettingsManager::instance() {
  auto& manager = settingsManagerInstalled();
  // The constructor is private, which std::make_unique could not reach, hence the plain new inside
  // a member.
  if (!manager) manager.reset(new SettingsManager());
  return *manager;
}

void SettingsManager::resetForTests() {
  settingsManagerInstalled().reset();
}

AppearanceSettingsManager& AppearanceSettingsManager::instance() {
  return SettingsManager::instance().appearance();
}

DataAndStorageSettingsManager& DataAndStorageSettingsManager::instance() {
  return SettingsManager::instance().dataAndStorage();
}

LocaleSettingsManager& LocaleSettingsManager::instance() {
  return SettingsManager::instance().locale();
}

MessagingSettingsManager& MessagingSettingsManager::instance() {
  return SettingsManager::instance().messaging();
}

NotificationsAndSoundsSettingsManager& NotificationsAndSoundsSettingsManager::instance() {
  return SettingsManager::instance().notificationsAndSounds();
}

PrivacySettingsManager& PrivacySettingsManager::instance() {
  return SettingsManager::instance().privacy();
}

SettingsManager::SettingsManager() {
  settingsManagerLogger.fine(QStringLiteral("---------- NEW INSTANCE: ") +
                             QString::number(quintptr(this), 16) + QStringLiteral("!"));
}

QCoro::Task<> SettingsManager::initializeSettings() {
  const std::shared_ptr<Account> account = currentAccount();
  std::shared_ptr<AccountPreferences> preferences =
      account ? account->accountPreferences() : nullptr;
  if (!preferences) {
    settingsManagerLogger.warning(QStringLiteral("initializeSettings: prefs = null"));
  } else {
    // Emptied before the read suspends, so the former account's values are not served while
    // waiting.
    _map.clear();
    _unflushed = false;
    const QString document = co_await preferences->getString();
    // Never the content: it may hold a plain passcode or a backup password.
    settingsManagerLogger.fine(QStringLiteral("initializeSettings: read ") +
                               QString::number(document.size()) + QStringLiteral(" characters"));
    if (!document.isEmpty()) {
      QString problem;
      try {
        const Json decoded = parseJson(document);
        if (decoded.is_object()) {
          _map = SettingsMap::fromJson(decoded);
        } else {
          problem = QStringLiteral("the document is ") + jsonKindText(decoded);
        }
      } catch (const JsonParseError& e) {
        problem = QString::fromUtf8(e.what());
      }
      if (!problem.isEmpty()) {
        settingsManagerLogger.warning(QStringLiteral("initializeSettings: prefs corrupted ") +
                                      problem + QStringLiteral(" - creating new"));
      }
    }
  }
  // Needs the loaded map: with a passcode stored, the missing entry makes isBiometricsEnabled
  // return false until it is enabled again.
  _privacy.setBiometricsDisabled();
  // A stored passcode is left alone; otherwise its entry becomes null and the flag false.
  _privacy.setPasscode();
  co_await flushSettings(false);
}

QCoro::Task<> SettingsManager::deleteBackupPasswordEntry() {
  // An empty optional stands for having no password; the bool result is dropped.
  co_await _dataAndStorage.setCurrentBackupPassword(std::nullopt);
}

}  // namespace mervo
