// Messaging: calls, vanishing messages, what recipients may do with the user's messages,
// deletion on all devices, attachment descriptions and the send quality of images and videos.
#include "middleware/settings/settings_manager.h"
#include "model/model_services.h"

namespace mervo {

namespace {

// These strings are the stored setting names. Account-wide settings use them bare, while the
// others are combined with a chat, so altering a string leaves values saved under the old name
// unread.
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
// In this file this key and kExportBeforeAutoDeletingMessages are only removed, by
// resetAutoDeleteMessagesForChat; nothing here reads or writes them.
const QString kAutoDeleteMessagesOlderThan = QStringLiteral("kAutoDeleteMessagesOlderThan");
const QString kExportBeforeAutoDeletingMessages =
    QStringLiteral("kExportBeforeAutoDeletingMessages");
const QString kSyncChatReadStatus = QStringLiteral("kSyncChatReadStatus");

// Turns a stored quality name into the enum without ever reporting an error: an absent setting is
// looked up as an empty name, and wherever enumFromName yields no value the result is
// QualityType::standard.
QualityType qualityTypeFromString(const std::optional<QString>& text) {
  return enumFromName<QualityType>(text.value_or(QString())).value_or(QualityType::standard);
}

}  // namespace

// Calls count as enabled until something else is stored. resetMessagingSettingsForChat writes the
// same true explicitly, so a new default here has to be carried over there.
bool SettingsManager::getEnablePrivateCalls() const {
  return globalBool(kEnablePrivateCalls, true);
}
bool SettingsManager::getEnableGroupCalls() const {
  return globalBool(kEnableGroupCalls, true);
}
// Goes through the getter, so an unset value counts as true and the first toggle stores false.
void SettingsManager::toggleEnablePrivateCalls() {
  setEnablePrivateCalls(!getEnablePrivateCalls());
}
void SettingsManager::toggleEnableGroupCalls() {
  setEnableGroupCalls(!getEnableGroupCalls());
}
void SettingsManager::setEnablePrivateCalls(bool value) {
  putSetting(kEnablePrivateCalls, value);
}
void SettingsManager::setEnableGroupCalls(bool value) {
  putSetting(kEnableGroupCalls, value);
}

bool SettingsManager::getSendSelfDestructingMessagesOnlyForChat(const Chat* chat) const {
  return boolForChat(kSendSelfDestructingMessagesOnly, guidOf(chat), false);
}
// The false must equal the default in the getter above, so that a toggle on an unset setting
// starts from the value the getter reports.
void SettingsManager::toggleSendSelfDestructingMessagesOnlyForChat(const Chat* chat) {
  toggleForChat(kSendSelfDestructingMessagesOnly, guidOf(chat), false);
}

// Falls back to 30 seconds when nothing is stored. The cast narrows the stored integer to int, the
// counterpart of the widening to qint64 in the setter.
int SettingsManager::getSelfDestructTTLForChat(const Chat* chat) const {
  return int(intForChat(kSelfDestructTTL, guidOf(chat)).value_or(30));
}
// Stores the number as given, under the chat's key. For example, 60 is saved as a qint64 and read
// back as int 60, until resetSelfDestructTTLForChat removes it and the getter returns to its
// fallback.
void SettingsManager::setSelfDestructTTLForChat(int seconds, const Chat* chat) {
  putSetting(sid(kSelfDestructTTL, chat), qint64(seconds));
}

// Sharing, copying and forwarding each have their own key and default to false, so turning on one
// prohibition leaves the other two as they were.
bool SettingsManager::getProhibitSharingOfMyMessagesForChat(const Chat* chat) const {
  return boolForChat(kProhibitSharingOfMyMessages, guidOf(chat), false);
}
void SettingsManager::toggleProhibitSharingOfMyMessagesForChat(const Chat* chat) {
  toggleForChat(kProhibitSharingOfMyMessages, guidOf(chat), false);
}
bool SettingsManager::getProhibitCopyingOfMyMessagesForChat(const Chat* chat) const {
  return boolForChat(kProhibitCopyingOfMyMessages, guidOf(chat), false);
}
void SettingsManager::toggleProhibitCopyingOfMyMessagesForChat(const Chat* chat) {
  toggleForChat(kProhibitCopyingOfMyMessages, guidOf(chat), false);
}
bool SettingsManager::getProhibitForwardingOfMyMessagesForChat(const Chat* chat) const {
  return boolForChat(kProhibitForwardingOfMyMessages, guidOf(chat), false);
}
void SettingsManager::toggleProhibitForwardingOfMyMessagesForChat(const Chat* chat) {
  toggleForChat(kProhibitForwardingOfMyMessages, guidOf(chat), false);
}
bool SettingsManager::getDeleteOnAllDevicesForChat(const Chat* chat) const {
  return boolForChat(kDeleteOnAllDevices, guidOf(chat), true);
}
// Unlike the prohibitions above, this setting defaults to true, in the getter as well as here;
// change both together or an unset chat would toggle from the wrong starting value.
void SettingsManager::toggleDeleteOnAllDevicesForChat(const Chat* chat) {
  toggleForChat(kDeleteOnAllDevices, guidOf(chat), true);
}
bool SettingsManager::getRequireAttachmentDescriptionForChat(const Chat* chat) const {
  return boolForChat(kRequireAttachmentDescription, guidOf(chat), false);
}

// Only the quality name is stored, not the preset's details, so changing what a preset contains
// also affects chats that already have a choice saved.
QualityType SettingsManager::getSentImageQualityTypeForChat(const Chat* chat) const {
  return qualityTypeFromString(textForChat(kSendImageQuality, guidOf(chat)));
}
QualityType SettingsManager::getSentVideoQualityTypeForChat(const Chat* chat) const {
  return qualityTypeFromString(textForChat(kSendVideoQuality, guidOf(chat)));
}
// Builds the preset afresh on each call from the chat's quality type and the current tenant kind,
// so a change in either shows up at the next call without any stored value being rewritten.
SendImageQuality SettingsManager::getSentImageQualityForChat(const Chat* chat) const {
  return SendImageQuality::preset(getSentImageQualityTypeForChat(chat),
                                  services::isBusinessTenant());
}
// For callers that hold just a guid and no Chat object. It repeats the lookup of
// getSentImageQualityForChat with the same key and fallback, so the two must stay in step.
SendImageQuality SettingsManager::sentImageQualityForChatGuid(const QString& chatGuid) const {
  const QualityType type = qualityTypeFromString(textForChat(kSendImageQuality, chatGuid));
  return SendImageQuality::preset(type, services::isBusinessTenant());
}
SendVideoQuality SettingsManager::getSentVideoQualityForChat(const Chat* chat) const {
  return SendVideoQuality::preset(getSentVideoQualityTypeForChat(chat),
                                  services::isBusinessTenant());
}

bool SettingsManager::getSyncChatReadStatus() const {
  return globalBool(kSyncChatReadStatus, true);
}

// Removes the entry instead of writing 30, so the fallback stays defined in one place, the getter.
void SettingsManager::resetSelfDestructTTLForChat(const Chat* chat) {
  removeSetting(sid(kSelfDestructTTL, chat));
}
void SettingsManager::resetProhibitSharingOfMyMessagesForChat(const Chat* chat) {
  removeSetting(sid(kProhibitSharingOfMyMessages, chat));
}
void SettingsManager::resetProhibitCopyingOfMyMessagesForChat(const Chat* chat) {
  removeSetting(sid(kProhibitCopyingOfMyMessages, chat));
}
void SettingsManager::resetProhibitForwardingOfMyMessagesForChat(const Chat* chat) {
  removeSetting(sid(kProhibitForwardingOfMyMessages, chat));
}
void SettingsManager::resetExportBeforeAutoDeletingMessagesForChat(const Chat* chat) {
  removeSetting(sid(kExportBeforeAutoDeletingMessages, chat));
}
void SettingsManager::resetRequireAttachmentDescriptForChat(const Chat* chat) {
  removeSetting(sid(kRequireAttachmentDescription, chat));
}
void SettingsManager::resetDeleteOnAllDevicesForChat(const Chat* chat) {
  removeSetting(sid(kDeleteOnAllDevices, chat));
}
void SettingsManager::resetSendSelfDestructingMessagesOnlyForChat(const Chat* chat) {
  removeSetting(sid(kSendSelfDestructingMessagesOnly, chat));
  // The lifetime goes along with the switch, so that a chat that later turns the switch on again
  // does not pick up its old number of seconds.
  resetSelfDestructTTLForChat(chat);
}
void SettingsManager::resetAutoDeleteMessagesForChat(const Chat* chat) {
  removeSetting(sid(kAutoDeleteMessagesOlderThan, chat));
  // The export flag qualifies the automatic deletion, so it is cleared in the same step.
  resetExportBeforeAutoDeletingMessagesForChat(chat);
}
void SettingsManager::resetSentMediaQualityForChat(const Chat* chat) {
  removeSetting(sid(kSendVideoQuality, chat));
  removeSetting(sid(kSendImageQuality, chat));
}

// Chains the single resets. The lifetime and the export flag do not appear in the list because the
// resets for the switch and the automatic deletion clear them. The removals touch different keys,
// so their order does not matter. A new per-chat messaging setting needs its own reset added here.
void SettingsManager::resetMessagingSettingsForChat(const Chat* chat) {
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
  setEnableGroupCalls(true);
  // The key is used bare, without sid(), to match the account-wide read in getSyncChatReadStatus,
  // which then falls back to true.
  removeSetting(kSyncChatReadStatus);
}

}  // namespace mervo
