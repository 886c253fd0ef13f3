/*
 * Holds the messaging options, some account-wide and some per chat. Account-wide ones use the bare
 * key; per-chat ones are read by key and chat GUID, and written or removed under the key that sid
 * builds from the setting and the chat. Defaults are not stored but supplied at each read, so a
 * reset mostly means removing an entry. Send quality is derived in two steps: a stored name
 * becomes a QualityType, which together with the tenant kind selects a preset.
 */
#include "middleware/settings/messaging_settings_manager.h"

#include "model/model_services.h"

namespace mervo {

namespace {

const Logger messagingSettingsLogger(QStringLiteral("MessagingSettingsManager"));

// Stored key texts: renaming one makes the values saved under the old text unreachable.
const QString kEnablePrivateCalls = QStringLiteral("kEnablePrivateCalls");
const QString kEnableGroupCalls = QStringLiteral("kEnableGroupCalls");
const QString kSendSelfDestructingMessagesOnly = QStringLiteral("kSendSelfDestructingMessagesOnly");
const QString kSelfDestructTTL = QStringLiteral("kSelfDestructTTL");
const QString kProhibitSharingOfMyMessages = QStringLiteral("kProhibitSharingOfMyMessages");
const QString kProhibitCopyingOfMyMessages = QStringLiteral("kProhibitCopyingOfMyMessages");
const QString kProhibitForwardingOfMyMessages = QStringLiteral("kProhibitForwardingOfMyMessages");
const QString kDeleteOnAllDevices = QStringLiteral("kDeleteOnAllDevices");
const QString kRequireAttachmentDescription = QStringLiteral("kRequireAttachmentDescription");
const QString kSendImageQuality = QStringLiteral("kSendImageQuality");
const QString kSendVideoQuality = QStringLiteral("kSendVideoQuality");
const QString kAutoDeleteMessagesOlderThan = QStringLiteral("kAutoDeleteMessagesOlderThan");
const QString kExportBeforeAutoDeletingMessages =
    QStringLiteral("kExportBeforeAutoDeletingMessages");
const QString kSyncChatReadStatus = QStringLiteral("kSyncChatReadStatus");

// A missing entry and an unknown name both give standard, so callers get a usable type in every
// case.
QualityType qualityTypeFromString(const std::optional<QString>& text) {
  return enumFromName<QualityType>(text.value_or(QString())).value_or(QualityType::standard);
}

}  // namespace

// The base receives the logger's address, which stays valid because the logger has static storage
// duration.
MessagingSettingsManager::MessagingSettingsManager(SettingsManagerBase& store)
    : SettingsTopic(store, &messagingSettingsLogger) {}

// Calls are allowed until switched off: an absent entry reads as true.
bool MessagingSettingsManager::getEnablePrivateCalls() const {
  return globalBool(kEnablePrivateCalls, true);
}
bool MessagingSettingsManager::getEnableGroupCalls() const {
  return globalBool(kEnableGroupCalls, true);
}
// Negates what the getter reports, so with nothing stored the first toggle writes false.
void MessagingSettingsManager::toggleEnablePrivateCalls() {
  setEnablePrivateCalls(!getEnablePrivateCalls());
}
void MessagingSettingsManager::toggleEnableGroupCalls() {
  setEnableGroupCalls(!getEnableGroupCalls());
}
void MessagingSettingsManager::setEnablePrivateCalls(bool value) {
  putSetting(kEnablePrivateCalls, value);
}
void MessagingSettingsManager::setEnableGroupCalls(bool value) {
  putSetting(kEnableGroupCalls, value);
}

bool MessagingSettingsManager::getSendSelfDestructingMessagesOnlyForChat(const Chat* chat) const {
  return boolForChat(kSendSelfDestructingMessagesOnly, guidOf(chat), false);
}
// Hands over the same key, GUID and default as the getter above. Keep the defaults of such pairs
// equal, or toggling an unset option would start from a different value than the one shown.
void MessagingSettingsManager::toggleSendSelfDestructingMessagesOnlyForChat(const Chat* chat) {
  toggleForChat(kSendSelfDestructingMessagesOnly, guidOf(chat), false);
}

// Thirty seconds when no value is found. The entry is read as a 64-bit integer and narrowed;
// values written by the setter below came from an int and fit.
int MessagingSettingsManager::getSelfDestructTTLForChat(const Chat* chat) const {
  return int(intForChat(kSelfDestructTTL, guidOf(chat)).value_or(30));
}
// Widened to qint64 to match the integer type read back through intForChat. The value is stored as
// given, without a range check.
void MessagingSettingsManager::setSelfDestructTTLForChat(int seconds, const Chat* chat) {
  putSetting(sid(kSelfDestructTTL, chat), qint64(seconds));
}

bool MessagingSettingsManager::getProhibitSharingOfMyMessagesForChat(const Chat* chat) const {
  return boolForChat(kProhibitSharingOfMyMessages, guidOf(chat), false);
}
void MessagingSettingsManager::toggleProhibitSharingOfMyMessagesForChat(const Chat* chat) {
  toggleForChat(kProhibitSharingOfMyMessages, guidOf(chat), false);
}
bool MessagingSettingsManager::getProhibitCopyingOfMyMessagesForChat(const Chat* chat) const {
  return boolForChat(kProhibitCopyingOfMyMessages, guidOf(chat), false);
}
void MessagingSettingsManager::toggleProhibitCopyingOfMyMessagesForChat(const Chat* chat) {
  toggleForChat(kProhibitCopyingOfMyMessages, guidOf(chat), false);
}
bool MessagingSettingsManager::getProhibitForwardingOfMyMessagesForChat(const Chat* chat) const {
  return boolForChat(kProhibitForwardingOfMyMessages, guidOf(chat), false);
}
void MessagingSettingsManager::toggleProhibitForwardingOfMyMessagesForChat(const Chat* chat) {
  toggleForChat(kProhibitForwardingOfMyMessages, guidOf(chat), false);
}
// Unlike the other per-chat switches here, this one defaults to true, and its toggle passes true
// as well.
bool MessagingSettingsManager::getDeleteOnAllDevicesForChat(const Chat* chat) const {
  return boolForChat(kDeleteOnAllDevices, guidOf(chat), true);
}
void MessagingSettingsManager::toggleDeleteOnAllDevicesForChat(const Chat* chat) {
  toggleForChat(kDeleteOnAllDevices, guidOf(chat), true);
}
bool MessagingSettingsManager::getRequireAttachmentDescriptionForChat(const Chat* chat) const {
  return boolForChat(kRequireAttachmentDescription, guidOf(chat), false);
}

// Yields the stored type as it is; the tenant kind comes in only when a preset is chosen.
QualityType MessagingSettingsManager::getSentImageQualityTypeForChat(const Chat* chat) const {
  return qualityTypeFromString(textForChat(kSendImageQuality, guidOf(chat)));
}
QualityType MessagingSettingsManager::getSentVideoQualityTypeForChat(const Chat* chat) const {
  return qualityTypeFromString(textForChat(kSendVideoQuality, guidOf(chat)));
}
// The tenant kind is asked for on each call and not stored, so a stored type can lead to another
// preset once the tenant kind changes.
SendImageQuality MessagingSettingsManager::getSentImageQualityForChat(const Chat* chat) const {
  return SendImageQuality::preset(getSentImageQualityTypeForChat(chat),
                                  services::isBusinessTenant());
}
// For callers that hold only a GUID and no Chat. It reads the same key as
// getSentImageQualityTypeForChat, so a change to how the type is found belongs in both.
SendImageQuality MessagingSettingsManager::sentImageQualityForChatGuid(
    const QString& chatGuid) const {
  const QualityType type = qualityTypeFromString(textForChat(kSendImageQuality, chatGuid));
  return SendImageQuality::preset(type, services::isBusinessTenant());
}
SendVideoQuality MessagingSettingsManager::getSentVideoQualityForChat(const Chat* chat) const {
  return SendVideoQuality::preset(getSentVideoQualityTypeForChat(chat),
                                  services::isBusinessTenant());
}

bool MessagingSettingsManager::getSyncChatReadStatus() const {
  return globalBool(kSyncChatReadStatus, true);
}

// Removes the entry instead of writing 30, so the getter goes back to its own lookup and default.
void MessagingSettingsManager::resetSelfDestructTTLForChat(const Chat* chat) {
  removeSetting(sid(kSelfDestructTTL, chat));
}
void MessagingSettingsManager::resetProhibitSharingOfMyMessagesForChat(const Chat* chat) {
  removeSetting(sid(kProhibitSharingOfMyMessages, chat));
}
void MessagingSettingsManager::resetProhibitCopyingOfMyMessagesForChat(const Chat* chat) {
  removeSetting(sid(kProhibitCopyingOfMyMessages, chat));
}
void MessagingSettingsManager::resetProhibitForwardingOfMyMessagesForChat(const Chat* chat) {
  removeSetting(sid(kProhibitForwardingOfMyMessages, chat));
}
// This class has no getter or setter for this key or for kAutoDeleteMessagesOlderThan; it only
// clears them.
void MessagingSettingsManager::resetExportBeforeAutoDeletingMessagesForChat(const Chat* chat) {
  removeSetting(sid(kExportBeforeAutoDeletingMessages, chat));
}
void MessagingSettingsManager::resetRequireAttachmentDescriptForChat(const Chat* chat) {
  removeSetting(sid(kRequireAttachmentDescription, chat));
}
void MessagingSettingsManager::resetDeleteOnAllDevicesForChat(const Chat* chat) {
  removeSetting(sid(kDeleteOnAllDevices, chat));
}
// The time to live goes together with the switch, so no custom duration is left behind for when
// the switch is turned on again.
void MessagingSettingsManager::resetSendSelfDestructingMessagesOnlyForChat(const Chat* chat) {
  removeSetting(sid(kSendSelfDestructingMessagesOnly, chat));
  resetSelfDestructTTLForChat(chat);
}
// Clears the export option too, since it belongs to automatic deletion.
void MessagingSettingsManager::resetAutoDeleteMessagesForChat(const Chat* chat) {
  removeSetting(sid(kAutoDeleteMessagesOlderThan, chat));
  resetExportBeforeAutoDeletingMessagesForChat(chat);
}
// Clears the stored types of both media, after which an unset quality reads as standard.
void MessagingSettingsManager::resetSentMediaQualityForChat(const Chat* chat) {
  removeSetting(sid(kSendVideoQuality, chat));
  removeSetting(sid(kSendImageQuality, chat));
}

// Runs all the per-chat resets; the time to live and the export option are covered through the
// self-destruct and auto-delete resets, which call theirs. The steps touch separate entries, so
// their order does not matter, but a new per-chat option needs its own reset added here.
void MessagingSettingsManager::resetMessagingSettingsForChat(const Chat* chat) {
  resetSentMediaQualityForChat(chat);
  resetDeleteOnAllDevicesForChat(chat);
  resetRequireAttachmentDescriptForChat(chat);
  resetAutoDeleteMessagesForChat(chat);
  resetProhibitForwardingOfMyMessagesForChat(chat);
  resetProhibitCopyingOfMyMessagesForChat(chat);
  resetProhibitSharingOfMyMessagesForChat(chat);
  resetSendSelfDestructingMessagesOnlyForChat(chat);
  // Account-wide also for one chat.
  setEnablePrivateCalls(true);
  // Both kinds of calls are written as an explicit true, the value their getters also give for an
  // absent entry.
  setEnableGroupCalls(true);
  // Removed under the bare key, without sid, because getSyncChatReadStatus reads it account-wide;
  // it then reads as true again.
  removeSetting(kSyncChatReadStatus);
}

}  // namespace mervo
