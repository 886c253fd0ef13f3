/*
 * Reads, flips, writes and resets notification and sound settings that live as named values in the
 * store handed to the constructor. The class adds no data members, so each call works on the
 * store's current content and no order of calls is needed. Per-chat getters and toggles pass a
 * key, the chat's guid and a default, and the two defaults must agree. Bool setters write the bare
 * key and thus the account-wide value, while sound setters go through sid() and can address one
 * chat. The reset ties these together: it removes a chat's keys, or writes the defaults through
 * the setters.
 */
#include "middleware/settings/notifications_and_sounds_settings_manager.h"

namespace mervo {

namespace {

// Defined at file level because the constructor passes its address on; an object local to the
// constructor would leave the base class with a dangling pointer if it kept it.
const Logger notificationsAndSoundsSettingsLogger(
    QStringLiteral("NotificationsAndSoundsSettingsManager"));

// The same strings appear in nas_settings_mixin.cpp, each file having its own private copy. If one
// is changed in only one of the two files, SettingsManager and this class no longer read and write
// the same setting.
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

// Used by the sound getters as fallback and by the reset as the value to write, so a new default
// sound needs changing only once in this file.
const QString kPmnDefaultSound = QStringLiteral("classic/ukulele.mp3");
const QString kGmnDefaultSound = QStringLiteral("classic/strings.mp3");
const QString kFmnDefaultSound = QStringLiteral("classic/glockenspiel.mp3");

}  // namespace

// The store is taken by reference and stays owned by the caller, so it has to outlive this object.
NotificationsAndSoundsSettingsManager::NotificationsAndSoundsSettingsManager(
    SettingsManagerBase& store)
    : SettingsTopic(store, &notificationsAndSoundsSettingsLogger) {}

// A call without a chat passes a null pointer to guidOf, which is how the same getter also serves
// the account-wide value. The final true is what an unset switch reports.
bool NotificationsAndSoundsSettingsManager::getPmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kPmnEnabled, guidOf(chat), true);
}
// Returns the stored text as it is and uses the default only if the lookup comes back
// empty-handed, that is, as an optional without a value.
QString NotificationsAndSoundsSettingsManager::getPmnSoundForChat(const Chat* chat) const {
  return textForChat(kPmnSound, guidOf(chat)).value_or(kPmnDefaultSound);
}
bool NotificationsAndSoundsSettingsManager::getPmnShowPreviewForChat(const Chat* chat) const {
  return boolForChat(kPmnShowPreview, guidOf(chat), true);
}
bool NotificationsAndSoundsSettingsManager::getPmnShowSenderForChat(const Chat* chat) const {
  return boolForChat(kPmnShowSender, guidOf(chat), true);
}
bool NotificationsAndSoundsSettingsManager::getGmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kGmnEnabled, guidOf(chat), true);
}
QString NotificationsAndSoundsSettingsManager::getGmnSoundForChat(const Chat* chat) const {
  return textForChat(kGmnSound, guidOf(chat)).value_or(kGmnDefaultSound);
}
bool NotificationsAndSoundsSettingsManager::getGmnShowPreviewForChat(const Chat* chat) const {
  return boolForChat(kGmnShowPreview, guidOf(chat), true);
}
bool NotificationsAndSoundsSettingsManager::getGmnShowSenderForChat(const Chat* chat) const {
  return boolForChat(kGmnShowSender, guidOf(chat), true);
}
// Defaults to false, unlike the other bool getters of this class, so that groups are not limited
// to mentions unless asked for.
bool NotificationsAndSoundsSettingsManager::getGmnOnlyWhenMentioned(const Chat* chat) const {
  return boolForChat(kGmnOnlyWhenMentioned, guidOf(chat), false);
}
bool NotificationsAndSoundsSettingsManager::getFmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kFmnEnabled, guidOf(chat), true);
}
QString NotificationsAndSoundsSettingsManager::getFmnSoundForChat(const Chat* chat) const {
  return textForChat(kFmnSound, guidOf(chat)).value_or(kFmnDefaultSound);
}
bool NotificationsAndSoundsSettingsManager::getFmnShowPreviewForChat(const Chat* chat) const {
  return boolForChat(kFmnShowPreview, guidOf(chat), true);
}
bool NotificationsAndSoundsSettingsManager::getInAppPmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kInAppPmnEnabled, guidOf(chat), true);
}
bool NotificationsAndSoundsSettingsManager::getInAppGmnEnabledForChat(const Chat* chat) const {
  return boolForChat(kInAppGmnEnabled, guidOf(chat), true);
}
// Uses globalBool where its two neighbours use boolForChat. Giving it a real per-chat value would
// mean changing this read and also the toggle, which writes just the bare key.
bool NotificationsAndSoundsSettingsManager::getInAppCmnEnabledForChat(const Chat* /*chat*/) const {
  return globalBool(kInAppCmnEnabled, true);
}
bool NotificationsAndSoundsSettingsManager::getPlayMessageSentTone() const {
  return globalBool(kPlayMessageSentTone, true);
}
bool NotificationsAndSoundsSettingsManager::getShowBadgeCount() const {
  return globalBool(kShowBadgeCount, true);
}
// This and the next two getters return the fallback when no base is stored. They have no setter in
// this class and the reset skips them, so here they are read-only.
QString NotificationsAndSoundsSettingsManager::getBaseId() const {
  return globalText(kBaseId).value_or(QStringLiteral("0"));
}
QString NotificationsAndSoundsSettingsManager::getFeedBase() const {
  return globalText(kNotificationFeedBase).value_or(QStringLiteral("feed"));
}
QString NotificationsAndSoundsSettingsManager::getFeedGroupBase() const {
  return globalText(kNotificationFeedGroupBase).value_or(QStringLiteral("feedGroup"));
}

// Sends the chat's guid and the getter's default to toggleForChat. Passing a different default
// here would make the first toggle of an unset switch start from another value than the one shown
// to the user.
void NotificationsAndSoundsSettingsManager::togglePmnEnabledForChat(const Chat* chat) {
  toggleForChat(kPmnEnabled, guidOf(chat), true);
}
void NotificationsAndSoundsSettingsManager::togglePmnShowPreviewForChat(const Chat* chat) {
  toggleForChat(kPmnShowPreview, guidOf(chat), true);
}
void NotificationsAndSoundsSettingsManager::togglePmnShowSenderForChat(const Chat* chat) {
  toggleForChat(kPmnShowSender, guidOf(chat), true);
}
void NotificationsAndSoundsSettingsManager::toggleGmnEnabledForChat(const Chat* chat) {
  toggleForChat(kGmnEnabled, guidOf(chat), true);
}
void NotificationsAndSoundsSettingsManager::toggleGmnShowPreviewForChat(const Chat* chat) {
  toggleForChat(kGmnShowPreview, guidOf(chat), true);
}
void NotificationsAndSoundsSettingsManager::toggleGmnShowSenderForChat(const Chat* chat) {
  toggleForChat(kGmnShowSender, guidOf(chat), true);
}
// The default is false here, so toggling an unset switch is meant to turn the restriction on,
// whereas the other per-chat toggles start from true.
void NotificationsAndSoundsSettingsManager::toggleGmnOnlyWhenMentioned(const Chat* chat) {
  toggleForChat(kGmnOnlyWhenMentioned, guidOf(chat), false);
}
void NotificationsAndSoundsSettingsManager::toggleFmnEnabledForChat(const Chat* chat) {
  toggleForChat(kFmnEnabled, guidOf(chat), true);
}
void NotificationsAndSoundsSettingsManager::toggleFmnShowPreviewForChat(const Chat* chat) {
  toggleForChat(kFmnShowPreview, guidOf(chat), true);
}
// Called without a chat, the getter supplies the current value, and the setter stores the opposite
// under the bare key. An unset switch reads as true, so the stored values run false, true, false.
// Entries belonging to single chats are not rewritten.
void NotificationsAndSoundsSettingsManager::toggleInAppPmnEnabledForChat() {
  setInAppPmnEnabledForChat(!getInAppPmnEnabledForChat());
}
void NotificationsAndSoundsSettingsManager::toggleInAppGmnEnabledForChat() {
  setInAppGmnEnabledForChat(!getInAppGmnEnabledForChat());
}
void NotificationsAndSoundsSettingsManager::toggleInAppCmnEnabledForChat() {
  setInAppCmnEnabledForChat(!getInAppCmnEnabledForChat());
}
// There is no separate setter for the sent tone, so the key is written here directly, and this
// toggle is the one place in the class that changes it.
void NotificationsAndSoundsSettingsManager::togglePlayMessageSentTone() {
  putSetting(kPlayMessageSentTone, !getPlayMessageSentTone());
}
void NotificationsAndSoundsSettingsManager::toggleShowBadgeCount() {
  setShowBadgeCount(!getShowBadgeCount());
}

// With a chat the sound is stored under that chat's key. The reset calls this without one, relying
// on the null default of the parameter. The name is stored as given, without a check against the
// available sounds.
void NotificationsAndSoundsSettingsManager::setPmnSoundForChat(const QString& sound,
                                                               const Chat* chat) {
  putText(sid(kPmnSound, chat), sound);
}
void NotificationsAndSoundsSettingsManager::setGmnSoundForChat(const QString& sound,
                                                               const Chat* chat) {
  putText(sid(kGmnSound, chat), sound);
}
void NotificationsAndSoundsSettingsManager::setFmnSoundForChat(const QString& sound,
                                                               const Chat* chat) {
  putText(sid(kFmnSound, chat), sound);
}

// The name suggests a chat, but there is no such parameter: this and the bool setters that follow
// write account-wide values. To change one chat, use the toggle that takes it.
void NotificationsAndSoundsSettingsManager::setPmnEnabledForChat(bool value) {
  putSetting(kPmnEnabled, value);
}
void NotificationsAndSoundsSettingsManager::setPmnShowPreviewForChat(bool value) {
  putSetting(kPmnShowPreview, value);
}
void NotificationsAndSoundsSettingsManager::setPmnShowSenderForChat(bool value) {
  putSetting(kPmnShowSender, value);
}
void NotificationsAndSoundsSettingsManager::setGmnEnabledForChat(bool value) {
  putSetting(kGmnEnabled, value);
}
void NotificationsAndSoundsSettingsManager::setGmnShowPreviewForChat(bool value) {
  putSetting(kGmnShowPreview, value);
}
void NotificationsAndSoundsSettingsManager::setGmnShowSenderForChat(bool value) {
  putSetting(kGmnShowSender, value);
}
void NotificationsAndSoundsSettingsManager::setGmnOnlyWhenMentioned(bool value) {
  putSetting(kGmnOnlyWhenMentioned, value);
}
void NotificationsAndSoundsSettingsManager::setFmnEnabledForChat(bool value) {
  putSetting(kFmnEnabled, value);
}
void NotificationsAndSoundsSettingsManager::setFmnShowPreviewForChat(bool value) {
  putSetting(kFmnShowPreview, value);
}
void NotificationsAndSoundsSettingsManager::setInAppPmnEnabledForChat(bool value) {
  putSetting(kInAppPmnEnabled, value);
}
// The preview switches for in-app notifications have a setter but no getter in this class, so the
// true written by the reset is the only statement of their default here.
void NotificationsAndSoundsSettingsManager::setInAppPmnShowPreviewForChat(bool value) {
  putSetting(kInAppPmnShowPreview, value);
}
void NotificationsAndSoundsSettingsManager::setInAppGmnEnabledForChat(bool value) {
  putSetting(kInAppGmnEnabled, value);
}
void NotificationsAndSoundsSettingsManager::setInAppGmnShowPreviewForChat(bool value) {
  putSetting(kInAppGmnShowPreview, value);
}
void NotificationsAndSoundsSettingsManager::setInAppCmnEnabledForChat(bool value) {
  putSetting(kInAppCmnEnabled, value);
}
void NotificationsAndSoundsSettingsManager::setInAppCmnShowPreviewForChat(bool value) {
  putSetting(kInAppCmnShowPreview, value);
}
void NotificationsAndSoundsSettingsManager::setShowBadgeCount(bool value) {
  putSetting(kShowBadgeCount, value);
}
// Like the lock screen setting below, this value is written here but has no getter in the class.
void NotificationsAndSoundsSettingsManager::setBadgeCountIncludeChannels(bool value) {
  putSetting(kBadgeCountIncludeChannels, value);
}
void NotificationsAndSoundsSettingsManager::setShowNameOnLockscreen(bool value) {
  putSetting(kShowNameOnLockscreen, value);
}

// A null chat selects the account-wide reset, so a caller that means one chat must not pass a
// failed lookup, or the settings of the whole account would be overwritten.
void NotificationsAndSoundsSettingsManager::resetAllNotificationsAndSoundsSettings(
    const Chat* chat) {
  if (chat) {
    // Lists the 18 keys that can be stored for a chat. The list is separate from the writes
    // further down, so a new setting has to be entered in both. The temporary list stays alive for
    // the whole loop, which keeps the reference valid.
    for (const QString& key :
         {kPmnEnabled, kPmnSound, kPmnShowSender, kPmnShowPreview, kGmnEnabled, kGmnSound,
          kGmnShowSender, kGmnShowPreview, kGmnOnlyWhenMentioned, kFmnEnabled, kFmnSound,
          kFmnShowPreview, kInAppPmnEnabled, kInAppPmnShowPreview, kInAppGmnEnabled,
          kInAppGmnShowPreview, kInAppCmnEnabled, kInAppCmnShowPreview}) {
      // Deleting the entry, not storing a default, lets the chat go back to what its getters
      // report for an unset value.
      removeSetting(sid(key, chat));
    }
    // Without this return, resetting one chat would also overwrite the account-wide values.
    return;
  }
  // Writes 21 values: the 18 settings from the list above and three that exist only account-wide.
  // They must mirror the getters' defaults, so that a reset account behaves like one where nothing
  // was ever stored.
  setPmnEnabledForChat(true);
  setPmnSoundForChat(kPmnDefaultSound);
  setPmnShowPreviewForChat(true);
  setPmnShowSenderForChat(true);
  setGmnEnabledForChat(true);
  setGmnSoundForChat(kGmnDefaultSound);
  setGmnShowPreviewForChat(true);
  setGmnShowSenderForChat(true);
  // Must stay false; true would leave groups limited to mentions after a reset.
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
  // The badge and lock screen settings close the sequence. They are missing from the loop above
  // because no chat has values of its own for them.
  setShowBadgeCount(true);
  setBadgeCountIncludeChannels(true);
  setShowNameOnLockscreen(true);
}

}  // namespace mervo
