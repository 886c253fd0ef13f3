// Messaging: calls, vanishing messages, what recipients may do with the user's messages,
// deletion on all devices, attachment descriptions and the send quality of images and videos.
#pragma once

#include "functions/send_image_quality.h"
#include "middleware/settings/settings_topic.h"
#include "model/send_quality.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class Chat;

class MessagingSettingsManager final : public SettingsTopic {
 public:
  explicit MessagingSettingsManager(SettingsManagerBase& store);
  // The topic of the process-wide settings store.
  static MessagingSettingsManager& instance();

  bool getEnablePrivateCalls() const;
  bool getEnableGroupCalls() const;
  void toggleEnablePrivateCalls();
  void toggleEnableGroupCalls();
  void setEnablePrivateCalls(bool value);
  void setEnableGroupCalls(bool value);
  bool getSendSelfDestructingMessagesOnlyForChat(const Chat* chat = nullptr) const;
  void toggleSendSelfDestructingMessagesOnlyForChat(const Chat* chat = nullptr);
  int getSelfDestructTTLForChat(const Chat* chat = nullptr) const;
  void setSelfDestructTTLForChat(int seconds, const Chat* chat = nullptr);
  bool getProhibitSharingOfMyMessagesForChat(const Chat* chat = nullptr) const;
  void toggleProhibitSharingOfMyMessagesForChat(const Chat* chat = nullptr);
  bool getProhibitCopyingOfMyMessagesForChat(const Chat* chat = nullptr) const;
  void toggleProhibitCopyingOfMyMessagesForChat(const Chat* chat = nullptr);
  bool getProhibitForwardingOfMyMessagesForChat(const Chat* chat = nullptr) const;
  void toggleProhibitForwardingOfMyMessagesForChat(const Chat* chat = nullptr);
  bool getDeleteOnAllDevicesForChat(const Chat* chat = nullptr) const;
  void toggleDeleteOnAllDevicesForChat(const Chat* chat = nullptr);
  bool getRequireAttachmentDescriptionForChat(const Chat* chat = nullptr) const;
  QualityType getSentImageQualityTypeForChat(const Chat* chat = nullptr) const;
  QualityType getSentVideoQualityTypeForChat(const Chat* chat = nullptr) const;
  // `highest` only for a business tenant, else the `standard` preset.
  SendImageQuality getSentImageQualityForChat(const Chat* chat = nullptr) const;
  SendVideoQuality getSentVideoQualityForChat(const Chat* chat = nullptr) const;
  SendImageQuality sentImageQualityForChatGuid(const QString& chatGuid) const;
  // kSyncChatReadStatus, true when absent.
  bool getSyncChatReadStatus() const;
  // The resets remove entries without notification.
  void resetSelfDestructTTLForChat(const Chat* chat = nullptr);
  void resetProhibitSharingOfMyMessagesForChat(const Chat* chat = nullptr);
  void resetProhibitCopyingOfMyMessagesForChat(const Chat* chat = nullptr);
  void resetProhibitForwardingOfMyMessagesForChat(const Chat* chat = nullptr);
  void resetExportBeforeAutoDeletingMessagesForChat(const Chat* chat = nullptr);
  void resetRequireAttachmentDescriptForChat(const Chat* chat = nullptr);
  void resetDeleteOnAllDevicesForChat(const Chat* chat = nullptr);
  void resetSendSelfDestructingMessagesOnlyForChat(const Chat* chat = nullptr);
  void resetAutoDeleteMessagesForChat(const Chat* chat = nullptr);
  void resetSentMediaQualityForChat(const Chat* chat = nullptr);
  // With a chat too, turns both kinds of calls on and drops the global kSyncChatReadStatus.
  void resetMessagingSettingsForChat(const Chat* chat = nullptr);
};

}  // namespace mervo
