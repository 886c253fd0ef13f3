/*
 * Reads and writes the disclosure switches, the accepted chat partners and the passcode lock as
 * entries of the shared settings map, through the SettingsTopic helpers. Getters supply a default
 * for an absent entry; setters write account-wide keys, while the per-chat toggles and the reset
 * can also address one chat. The passcode and biometrics entries belong together: with a passcode
 * stored, biometrics counts as enabled while its entry equals the passcode text, so code that
 * replaces one has to consider the other. Environment control sits apart, in PreferencesManager.
 */
#include "middleware/settings/privacy_settings_manager.h"

#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/passcode_verifier.h"

namespace mervo {

namespace {

const Logger privacySettingsLogger(QStringLiteral("PrivacySettingsManager"));

const QString kShouldSendReadReceipts = QStringLiteral("kShouldSendReadReceipts");
const QString kShouldShowTypingIndicators = QStringLiteral("kShouldShowTypingIndicators");
const QString kShouldShowOnlineStatus = QStringLiteral("kShouldShowOnlineStatus");
const QString kShouldShowDisplayName = QStringLiteral("kShouldShowDisplayName");
const QString kShowAvatarInGroupChats = QStringLiteral("kShowAvatarInGroupChats");
const QString kShowAuthorNameInGroupChats = QStringLiteral("kShowAuthorNameInGroupChats");
const QString kAllowedChatPartners = QStringLiteral("kAllowedChatPartners");
const QString kAllowGroupInvitationSenders = QStringLiteral("kAllowGroupInvitationSenders");
const QString kHideInitialChatMessage = QStringLiteral("kHideInitialChatMessage");
const QString kHideGroupInvitationMessage = QStringLiteral("kHideGroupInvitationMessage");
const QString kGenerateLinkPreviews = QStringLiteral("kGenerateLinkPreviews");
// Part of the stored document: under another spelling, a passcode that is already saved would no
// longer be found.
const QString kPasscode = QStringLiteral("kMickeyTigerBatmanCatwoman");
const QString kHasPasscode = QStringLiteral("kHasPasscode");
const QString kBiometrics = QStringLiteral("kBiometrics");
const QString kPinTries = QStringLiteral("kPinTries");
const QString kMaxPinTries = QStringLiteral("kMaxPinTries");
const QString kScreenLockEnabled = QStringLiteral("kScreenLockEnabled");
const QString kEnvControl = QStringLiteral("kEnvControl");

AllowedChatPartners acpFromString(const std::optional<QString>& text) {
  // A name that enumFromName does not know ends as everybody; an absent entry is looked up as an
  // empty name.
  return enumFromName<AllowedChatPartners>(text.value_or(QString()))
      .value_or(AllowedChatPartners::everybody);
}

QString acpToString(AllowedChatPartners value) {
  const QString name = enumName(value);
  // Keeps the stored text from being empty: a value without a name is written as the same choice
  // that acpFromString falls back to.
  return name.isEmpty() ? QStringLiteral("everybody") : name;
}

}  // namespace

PrivacySettingsManager::PrivacySettingsManager(SettingsManagerBase& store)
    : SettingsTopic(store, &privacySettingsLogger) {}

bool PrivacySettingsManager::getShouldSendReadReceiptForChat(const Chat* chat) const {
  // The last argument is the answer when nothing is stored, so this and the other per-chat getters
  // disclose until the user switches something off.
  return boolForChat(kShouldSendReadReceipts, guidOf(chat), true);
}
bool PrivacySettingsManager::getShouldShowTypingIndicatorsForChat(const Chat* chat) const {
  return boolForChat(kShouldShowTypingIndicators, guidOf(chat), true);
}
bool PrivacySettingsManager::getShouldShowOnlineStatusForChat(const Chat* chat) const {
  return boolForChat(kShouldShowOnlineStatus, guidOf(chat), true);
}
bool PrivacySettingsManager::getShouldShowDisplayNameForChat(const Chat* chat) const {
  return boolForChat(kShouldShowDisplayName, guidOf(chat), true);
}
bool PrivacySettingsManager::getShowAvatarInChat(const Chat* chat) const {
  return boolForChat(kShowAvatarInGroupChats, guidOf(chat), true);
}
bool PrivacySettingsManager::getShowAuthorNameInChat(const Chat* chat) const {
  return boolForChat(kShowAuthorNameInGroupChats, guidOf(chat), true);
}
bool PrivacySettingsManager::shouldShowDisplayNameForChatGuid(const QString& chatGuid) const {
  // Takes the GUID directly where the Chat overload derives it with guidOf; for the same chat both
  // reach the same entry.
  return boolForChat(kShouldShowDisplayName, chatGuid, true);
}
bool PrivacySettingsManager::showAuthorNameInChatGuid(const QString& chatGuid) const {
  return boolForChat(kShowAuthorNameInGroupChats, chatGuid, true);
}

void PrivacySettingsManager::toggleShouldSendReadReceiptsForChat(const Chat* chat) {
  // The default has to equal the one in the matching getter, or the first toggle of an unset
  // switch would start from a value the user never saw.
  toggleForChat(kShouldSendReadReceipts, guidOf(chat), true);
}
void PrivacySettingsManager::toggleShouldShowTypingIndicatorsForChat(const Chat* chat) {
  toggleForChat(kShouldShowTypingIndicators, guidOf(chat), true);
}
void PrivacySettingsManager::toggleShouldShowOnlineStatusForChat(const Chat* chat) {
  toggleForChat(kShouldShowOnlineStatus, guidOf(chat), true);
}
void PrivacySettingsManager::toggleShouldShowDisplayNameForChat(const Chat* chat) {
  toggleForChat(kShouldShowDisplayName, guidOf(chat), true);
}
void PrivacySettingsManager::toggleShowAvatarInChat(const Chat* chat) {
  toggleForChat(kShowAvatarInGroupChats, guidOf(chat), true);
}
void PrivacySettingsManager::toggleShowAuthorNameInChat(const Chat* chat) {
  toggleForChat(kShowAuthorNameInGroupChats, guidOf(chat), true);
}

void PrivacySettingsManager::setShouldShowOnlineStatusForChat(bool value) {
  // Uses the bare key, so the value is account-wide and a chat's own entry is left as it is.
  putSetting(kShouldShowOnlineStatus, value);
}
void PrivacySettingsManager::setShouldShowTypingIndicatorsForChat(bool value) {
  putSetting(kShouldShowTypingIndicators, value);
}
void PrivacySettingsManager::setShouldSendReadReceiptsForChat(bool value) {
  putSetting(kShouldSendReadReceipts, value);
}
void PrivacySettingsManager::setShouldShowDisplayNameForChat(bool value) {
  putSetting(kShouldShowDisplayName, value);
}
void PrivacySettingsManager::setGenerateLinkPreviewsForChat(bool value) {
  putSetting(kGenerateLinkPreviews, value);
}
void PrivacySettingsManager::setHideInitialMessage(bool value) {
  putSetting(kHideInitialChatMessage, value);
}
void PrivacySettingsManager::setHideGroupInvitationMessage(bool value) {
  putSetting(kHideGroupInvitationMessage, value);
}

AllowedChatPartners PrivacySettingsManager::getAllowedChatPartners() const {
  return acpFromString(globalText(kAllowedChatPartners));
}
AllowedChatPartners PrivacySettingsManager::getAllowedGroupInvitationSenders() const {
  return acpFromString(globalText(kAllowGroupInvitationSenders));
}
void PrivacySettingsManager::setAllowedChatPartners(AllowedChatPartners value) {
  putText(kAllowedChatPartners, acpToString(value));
}
void PrivacySettingsManager::setAllowedGroupInvitationSenders(AllowedChatPartners value) {
  putText(kAllowGroupInvitationSenders, acpToString(value));
}

bool PrivacySettingsManager::getHideInitialMessage() const {
  return globalBool(kHideInitialChatMessage, false);
}
bool PrivacySettingsManager::getHideGroupInvitationMessage() const {
  return globalBool(kHideGroupInvitationMessage, false);
}
void PrivacySettingsManager::toggletHideInitialMessage() {
  // Goes through the getter so that an absent entry counts as false and the first toggle stores
  // true.
  putSetting(kHideInitialChatMessage, !getHideInitialMessage());
}
void PrivacySettingsManager::toggleHideGroupInvitationMessage() {
  putSetting(kHideGroupInvitationMessage, !getHideGroupInvitationMessage());
}

void PrivacySettingsManager::resetAllPrivacyAndSecuritySettings(const Chat* chat) {
  if (chat) {
    for (const QString& key :
         {kShouldShowOnlineStatus, kShouldShowDisplayName, kShouldShowTypingIndicators,
          kShouldSendReadReceipts, kShowAvatarInGroupChats, kShowAuthorNameInGroupChats}) {
      // Removing the entry, rather than storing true, lets the chat follow the account again: with
      // false stored account-wide, a chat that had its own true reads false afterwards.
      removeSetting(sid(key, chat));
    }
    return;
  }
  // Without a chat the values are written out as entries, not removed; chats that hold their own
  // entries keep them.
  setShouldShowOnlineStatusForChat(true);
  setShouldShowDisplayNameForChat(true);
  setShouldShowTypingIndicatorsForChat(true);
  setShouldSendReadReceiptsForChat(true);
  setAllowedChatPartners(AllowedChatPartners::everybody);
  setAllowedGroupInvitationSenders(AllowedChatPartners::everybody);
  setGenerateLinkPreviewsForChat(false);
  setHideInitialMessage(false);
  setHideGroupInvitationMessage(false);
}

// ---- The passcode lock

bool PrivacySettingsManager::getHasPasscode() const {
  return globalBool(kHasPasscode, false);
}

QCoro::Task<bool> PrivacySettingsManager::verifyPasscode(QString passcode) {
  const std::optional<QString> stored = globalText(kPasscode);
  if (!stored || stored->isEmpty()) co_return true;
  // The prefix alone decides the branch: a text that starts like a verifier but cannot be parsed
  // makes matches return false and is not compared as plain text.
  if (PasscodeVerifier::isPhcText(*stored)) {
    const bool matches = co_await PasscodeVerifier::matches(*stored, passcode);
    co_return matches;
  }
  // A plain passcode of an earlier document.
  if (*stored != passcode) co_return false;
  // The coroutine is suspended while the worker derives, so the settings map can change before the
  // next line runs.
  const std::optional<QString> verifier = co_await PasscodeVerifier::create(passcode);
  // Replaced only while the map still holds that text (an account switch may have reloaded it).
  if (!verifier) {
    privacySettingsLogger.severe(QStringLiteral("verifyPasscode: could not create a verifier"));
    // The passcode did match and only the replacement failed; the plain text stays stored, and the
    // next successful check tries again.
    co_return true;
  }
  // The answer still holds for the text compared above, but writing now would put this verifier
  // over another passcode or bring back a removed one.
  if (globalText(kPasscode) != stored) co_return true;
  // An entry that held the plain text must receive the same verifier, or isBiometricsEnabled would
  // turn false through the replacement alone; an entry that differed stays untouched.
  const bool biometricsHeldIt = globalText(kBiometrics) == stored;
  map().put(kPasscode, jsonFromText(*verifier));
  if (biometricsHeldIt) map().put(kBiometrics, jsonFromText(*verifier));
  co_await flushSettings(false);
  co_return true;
}

bool PrivacySettingsManager::setPasscode() {
  const std::optional<QString> stored = globalText(kPasscode);
  // Leaves before the first write, so calling this with a passcode in place is harmless and only
  // reports false.
  if (stored && !stored->isEmpty()) return false;
  putSetting(kPasscode, nullptr);
  putSetting(kHasPasscode, false);
  return true;
}

bool PrivacySettingsManager::isBiometricsEnabled() const {
  const std::optional<QString> stored = globalText(kPasscode);
  if (!stored || stored->isEmpty()) return true;
  // An absent entry, or one copied from an earlier passcode, compares unequal and counts as
  // disabled.
  return globalText(kBiometrics) == stored;
}

void PrivacySettingsManager::setBiometricsEnabled() {
  const std::optional<QString> stored = globalText(kPasscode);
  // Copies the passcode text as it is now; after the passcode changes, this has to run again for
  // biometrics to count as enabled.
  putSetting(kBiometrics, stored ? jsonFromText(*stored) : Json());
}

void PrivacySettingsManager::setBiometricsDisabled() {
  removeSetting(kBiometrics);
}

void PrivacySettingsManager::toggleBiometricsEnabled() {
  if (isBiometricsEnabled()) {
    setBiometricsDisabled();
  } else {
    setBiometricsEnabled();
  }
}

int PrivacySettingsManager::maxPinTries() const {
  // Five tries apply unless the settings hold another limit.
  return int(globalInt(kMaxPinTries).value_or(5));
}

int PrivacySettingsManager::pinTries() const {
  return int(globalInt(kPinTries).value_or(0));
}

QCoro::Task<> PrivacySettingsManager::increasePinTries() {
  // Widened before adding, because adding 1 to the largest int would overflow.
  putSetting(kPinTries, qint64(pinTries()) + 1);
  co_await flushSettings(false);
}

QCoro::Task<> PrivacySettingsManager::resetPinTries() {
  // An absent counter reads as 0 in pinTries, so removing the entry is the reset.
  removeSetting(kPinTries);
  co_await flushSettings(false);
}

void PrivacySettingsManager::setScreenLockDisabled() {
  putSetting(kScreenLockEnabled, false);
}

bool PrivacySettingsManager::getEnvControl() const {
  // Comes from PreferencesManager and not from the account's map, so reloading the map leaves it
  // alone; unset counts as true.
  return PreferencesManager::instance().getBool(kEnvControl).value_or(true);
}

QCoro::Task<> PrivacySettingsManager::toggleEnvControl() {
  const bool value = !getEnvControl();
  co_await PreferencesManager::instance().setBool(kEnvControl, value);
}

}  // namespace mervo
