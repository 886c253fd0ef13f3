// Notifications and sounds: the three families (private chats, groups, feeds), the in-app
// switches, the sent tone, the badge count and the bases of the notification channel names.
#include "middleware/settings/settings_manager.h"

namespace mervo {

namespace {

// Each name serves as the account-wide key when used bare and as the base of a chat's key when
// passed to sid(). The names are part of the stored data, so renaming one orphans the values
// already saved under it.
const QString kPmnEnabled = QStringLiteral("kPmnEnabled");
const QString kPmnSound = QStringLiteral("kPmnSound");
const QString kPmnShowPreview = QStringLiteral("kPmnShowPreview");
const QString kPmnShowSender = QStringLiteral("kPmnShowSender");
const QString kGmnEnabled = QStringLiteral("kGmnEnabled");
const QString kGmnSound = QStringLiteral("kGmnSound");
const QString kGmnShowPreview = QStringLiteral("kGmnShowPreview");
const QString kGmnShowSender = QStringLiteral("kGmnShowSender");
const QString kGmnOnlyWhenMentioned = QStringLiteral("kGmnOnlyWhenMentioned");
const QString kFmnEnabled = QStringLiteral("kFmnEnabled");
const QString kFmnSound = QStringLiteral("kFmnSound");
const QString kFmnShowPreview = QStringLiteral("kFmnShowPreview");
const QString kInAppPmnEnabled = QStringLiteral("kInAppPmnEnabled");
const QString kInAppGmnEnabled = QStringLiteral("kInAppGmnEnabled");
const QString kInAppCmnEnabled = QStringLiteral("kInAppCmnEnabled");
const QString kInAppPmnShowPreview = QStringLiteral("kInAppPmnShowPreview");
const QString kInAppGmnShowPreview = QStringLiteral("kInAppGmnShowPreview");
const QString kInAppCmnShowPreview = QStringLiteral("kInAppCmnShowPreview");
const QString kPlayMessageSentTone = QStringLiteral("kPlayMessageSentTone");
const QString kShowBadgeCount = QStringLiteral("kShowBadgeCount");
const QString kBadgeCountIncludeChannels = QStringLiteral("kBadgeCountIncludeChannels");
const QString kShowNameOnLockscreen = QStringLiteral("kShowNameOnLockscreen");
const QString kBaseId = QStringLiteral("kBaseId");
const QString kNotificationFeedBase = QStringLiteral("kNotificationFeedBase");
const QString kNotificationFeedGroupBase = QStringLiteral("kNotificationFeedGroupBase");

// The sound getters and the account-wide reset share these constants, so the fallback and the
// value written by a reset cannot drift apart.
const QString kPmnDefaultSound = QStringLiteral("classic/ukulele.mp3");
const QString kGmnDefaultSound = QStringLiteral("classic/strings.mp3");
const QString kFmnDefaultSound = QStringLiteral("classic/glockenspiel.mp3");

}  // namespace

// The per-chat getters follow one pattern: the key, the guid of the chat and the value to assume
// when nothing is stored. That last value is repeated in the matching toggle and in the
// account-wide reset, so all three have to change together.
bool SettingsManager::getPmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kPmnEnabled, guidOf(chat), true);
}
// value_or steps in only when the lookup yields no text at all; any text it does yield is returned
// unchanged, with no check that such a sound exists.
QString SettingsManager::getPmnSoundForChat(const Chat* chat) const {
  return textForChat(kPmnSound, guidOf(chat)).value_or(kPmnDefaultSound);
}
bool SettingsManager::getPmnShowPreviewForChat(const Chat* chat) const {
  return boolForChat(kPmnShowPreview, guidOf(chat), true);
}
bool SettingsManager::getPmnShowSenderForChat(const Chat* chat) const {
  return boolForChat(kPmnShowSender, guidOf(chat), true);
}
bool SettingsManager::getGmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kGmnEnabled, guidOf(chat), true);
}
QString SettingsManager::getGmnSoundForChat(const Chat* chat) const {
  return textForChat(kGmnSound, guidOf(chat)).value_or(kGmnDefaultSound);
}
bool SettingsManager::getGmnShowPreviewForChat(const Chat* chat) const {
  return boolForChat(kGmnShowPreview, guidOf(chat), true);
}
bool SettingsManager::getGmnShowSenderForChat(const Chat* chat) const {
  return boolForChat(kGmnShowSender, guidOf(chat), true);
}
// Among the switches read in this file this is the one that defaults to false, so an unset group
// notifies for all messages and not just for mentions.
bool SettingsManager::getGmnOnlyWhenMentioned(const Chat* chat) const {
  return boolForChat(kGmnOnlyWhenMentioned, guidOf(chat), false);
}
bool SettingsManager::getFmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kFmnEnabled, guidOf(chat), true);
}
QString SettingsManager::getFmnSoundForChat(const Chat* chat) const {
  return textForChat(kFmnSound, guidOf(chat)).value_or(kFmnDefaultSound);
}
bool SettingsManager::getFmnShowPreviewForChat(const Chat* chat) const {
  return boolForChat(kFmnShowPreview, guidOf(chat), true);
}
bool SettingsManager::getInAppPmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kInAppPmnEnabled, guidOf(chat), true);
}
bool SettingsManager::getInAppGmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kInAppGmnEnabled, guidOf(chat), true);
}
// The parameter is left unnamed because this switch is read account-wide. A value stored for a
// single chat would have no effect on the result.
bool SettingsManager::getInAppCmnEnabledForChat(const Chat* /*chat*/) const {
  return globalBool(kInAppCmnEnabled, true);
}
bool SettingsManager::getPlayMessageSentTone() const {
  return globalBool(kPlayMessageSentTone, true);
}
bool SettingsManager::getShowBadgeCount() const {
  return globalBool(kShowBadgeCount, true);
}
// The three bases are text, and this one falls back to the string "0", not to a number. None of
// them is changed by resetAllNotificationsAndSoundsSettings.
QString SettingsManager::getBaseId() const {
  return globalText(kBaseId).value_or(QStringLiteral("0"));
}
QString SettingsManager::getFeedBase() const {
  return globalText(kNotificationFeedBase).value_or(QStringLiteral("feed"));
}
QString SettingsManager::getFeedGroupBase() const {
  return globalText(kNotificationFeedGroupBase).value_or(QStringLiteral("feedGroup"));
}

// The per-chat toggles hand over the same default as their getters. If the two differed, the first
// toggle of an unset switch could store the value that the getter was already reporting.
void SettingsManager::togglePmnEnabledForChat(const Chat* chat) {
  toggleForChat(kPmnEnabled, guidOf(chat), true);
}
void SettingsManager::togglePmnShowPreviewForChat(const Chat* chat) {
  toggleForChat(kPmnShowPreview, guidOf(chat), true);
}
void SettingsManager::togglePmnShowSenderForChat(const Chat* chat) {
  toggleForChat(kPmnShowSender, guidOf(chat), true);
}
void SettingsManager::toggleGmnEnabledForChat(const Chat* chat) {
  toggleForChat(kGmnEnabled, guidOf(chat), true);
}
void SettingsManager::toggleGmnShowPreviewForChat(const Chat* chat) {
  toggleForChat(kGmnShowPreview, guidOf(chat), true);
}
void SettingsManager::toggleGmnShowSenderForChat(const Chat* chat) {
  toggleForChat(kGmnShowSender, guidOf(chat), true);
}
// Passes false where the other toggles here pass true, in line with getGmnOnlyWhenMentioned.
void SettingsManager::toggleGmnOnlyWhenMentioned(const Chat* chat) {
  toggleForChat(kGmnOnlyWhenMentioned, guidOf(chat), false);
}
void SettingsManager::toggleFmnEnabledForChat(const Chat* chat) {
  toggleForChat(kFmnEnabled, guidOf(chat), true);
}
void SettingsManager::toggleFmnShowPreviewForChat(const Chat* chat) {
  toggleForChat(kFmnShowPreview, guidOf(chat), true);
}
// Takes no chat: it reads the switch without one and writes the bare key. With nothing stored the
// getter gives true, so the first call stores false and the second true.
void SettingsManager::toggleInAppPmnEnabledForChat() {
  setInAppPmnEnabledForChat(!getInAppPmnEnabledForChat());
}
void SettingsManager::toggleInAppGmnEnabledForChat() {
  setInAppGmnEnabledForChat(!getInAppGmnEnabledForChat());
}
void SettingsManager::toggleInAppCmnEnabledForChat() {
  setInAppCmnEnabledForChat(!getInAppCmnEnabledForChat());
}
// Writes the key directly, as this file has no setter for the sent tone; the badge toggle below
// goes through its setter.
void SettingsManager::togglePlayMessageSentTone() {
  putSetting(kPlayMessageSentTone, !getPlayMessageSentTone());
}
void SettingsManager::toggleShowBadgeCount() {
  setShowBadgeCount(!getShowBadgeCount());
}

// The sound setters build the key with sid(), so they can serve one chat, unlike the bool setters
// below, which have no chat parameter.
void SettingsManager::setPmnSoundForChat(const QString& sound, const Chat* chat) {
  putText(sid(kPmnSound, chat), sound);
}
void SettingsManager::setGmnSoundForChat(const QString& sound, const Chat* chat) {
  putText(sid(kGmnSound, chat), sound);
}
void SettingsManager::setFmnSoundForChat(const QString& sound, const Chat* chat) {
  putText(sid(kFmnSound, chat), sound);
}

// Despite the ForChat in their names, the bool setters from here on write the bare key and so
// change the account-wide value. The choice of a single chat is changed through the toggle that
// takes a chat.
void SettingsManager::setPmnEnabledForChat(bool value) {
  putSetting(kPmnEnabled, value);
}
void SettingsManager::setPmnShowPreviewForChat(bool value) {
  putSetting(kPmnShowPreview, value);
}
void SettingsManager::setPmnShowSenderForChat(bool value) {
  putSetting(kPmnShowSender, value);
}
void SettingsManager::setGmnEnabledForChat(bool value) {
  putSetting(kGmnEnabled, value);
}
void SettingsManager::setGmnShowPreviewForChat(bool value) {
  putSetting(kGmnShowPreview, value);
}
void SettingsManager::setGmnShowSenderForChat(bool value) {
  putSetting(kGmnShowSender, value);
}
void SettingsManager::setGmnOnlyWhenMentioned(bool value) {
  putSetting(kGmnOnlyWhenMentioned, value);
}
void SettingsManager::setFmnEnabledForChat(bool value) {
  putSetting(kFmnEnabled, value);
}
void SettingsManager::setFmnShowPreviewForChat(bool value) {
  putSetting(kFmnShowPreview, value);
}
void SettingsManager::setInAppPmnEnabledForChat(bool value) {
  putSetting(kInAppPmnEnabled, value);
}
// The in-app preview switches are written and removed in this file but not read here, so their
// default of true appears only in the account-wide reset.
void SettingsManager::setInAppPmnShowPreviewForChat(bool value) {
  putSetting(kInAppPmnShowPreview, value);
}
void SettingsManager::setInAppGmnEnabledForChat(bool value) {
  putSetting(kInAppGmnEnabled, value);
}
void SettingsManager::setInAppGmnShowPreviewForChat(bool value) {
  putSetting(kInAppGmnShowPreview, value);
}
void SettingsManager::setInAppCmnEnabledForChat(bool value) {
  putSetting(kInAppCmnEnabled, value);
}
void SettingsManager::setInAppCmnShowPreviewForChat(bool value) {
  putSetting(kInAppCmnShowPreview, value);
}
void SettingsManager::setShowBadgeCount(bool value) {
  putSetting(kShowBadgeCount, value);
}
void SettingsManager::setBadgeCountIncludeChannels(bool value) {
  putSetting(kBadgeCountIncludeChannels, value);
}
void SettingsManager::setShowNameOnLockscreen(bool value) {
  putSetting(kShowNameOnLockscreen, value);
}

// Works in two ways. With a chat it deletes that chat's entries, so its getters fall back again;
// without one it writes the default values out. The sent tone and the channel name bases are left
// alone in both cases.
void SettingsManager::resetAllNotificationsAndSoundsSettings(const Chat* chat) {
  if (chat) {
    // The braces form an initializer list of QString copies that lives until the loop ends.
    // Copying is cheap because QString shares its data. A new per-chat key has to be added here as
    // well as to the writes below.
    for (const QString& key :
         {kPmnEnabled, kPmnSound, kPmnShowSender, kPmnShowPreview, kGmnEnabled, kGmnSound,
          kGmnShowSender, kGmnShowPreview, kGmnOnlyWhenMentioned, kFmnEnabled, kFmnSound,
          kFmnShowPreview, kInAppPmnEnabled, kInAppPmnShowPreview, kInAppGmnEnabled,
          kInAppGmnShowPreview, kInAppCmnEnabled, kInAppCmnShowPreview}) {
      removeSetting(sid(key, chat));
    }
    // Keeps a reset for one chat from running on into the account-wide writes below.
    return;
  }
  // From here on explicit values are stored instead of keys being removed, so they take precedence
  // over the getters' fallbacks even if those are changed later. Entries of single chats are not
  // touched.
  setPmnEnabledForChat(true);
  setPmnSoundForChat(kPmnDefaultSound);
  setPmnShowPreviewForChat(true);
  setPmnShowSenderForChat(true);
  setGmnEnabledForChat(true);
  setGmnSoundForChat(kGmnDefaultSound);
  setGmnShowPreviewForChat(true);
  setGmnShowSenderForChat(true);
  // The only false in this sequence, matching the default of getGmnOnlyWhenMentioned.
  setGmnOnlyWhenMentioned(false);
  setFmnEnabledForChat(true);
  setFmnSoundForChat(kFmnDefaultSound);
  setFmnShowPreviewForChat(true);
  setInAppPmnEnabledForChat(true);
  setInAppPmnShowPreviewForChat(true);
  setInAppGmnEnabledForChat(true);
  setInAppGmnShowPreviewForChat(true);
  setInAppCmnEnabledForChat(true);
  setInAppCmnShowPreviewForChat(true);
  // These last three settings have no per-chat form in this file, which is why the loop above
  // leaves them out.
  setShowBadgeCount(true);
  setBadgeCountIncludeChannels(true);
  setShowNameOnLockscreen(true);
}

}  // namespace mervo
