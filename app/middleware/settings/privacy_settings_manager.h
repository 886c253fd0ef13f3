// Privacy and security: what the user discloses and accepts, and the account's passcode lock.
#pragma once

#include "middleware/settings/settings_topic.h"
#include "model/company_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class Chat;

class PrivacySettingsManager final : public SettingsTopic {
 public:
  explicit PrivacySettingsManager(SettingsManagerBase& store);
  // The topic of the process-wide settings store.
  static PrivacySettingsManager& instance();

  bool getShouldSendReadReceiptForChat(const Chat* chat = nullptr) const;
  bool getShouldShowTypingIndicatorsForChat(const Chat* chat = nullptr) const;
  bool getShouldShowOnlineStatusForChat(const Chat* chat = nullptr) const;
  bool getShouldShowDisplayNameForChat(const Chat* chat = nullptr) const;
  bool getShowAvatarInChat(const Chat* chat = nullptr) const;
  bool getShowAuthorNameInChat(const Chat* chat = nullptr) const;
  // By chat GUID, for the model's lookups.
  bool shouldShowDisplayNameForChatGuid(const QString& chatGuid) const;
  bool showAuthorNameInChatGuid(const QString& chatGuid) const;
  void toggleShouldSendReadReceiptsForChat(const Chat* chat = nullptr);
  void toggleShouldShowTypingIndicatorsForChat(const Chat* chat = nullptr);
  void toggleShouldShowOnlineStatusForChat(const Chat* chat = nullptr);
  void toggleShouldShowDisplayNameForChat(const Chat* chat = nullptr);
  void toggleShowAvatarInChat(const Chat* chat = nullptr);
  void toggleShowAuthorNameInChat(const Chat* chat = nullptr);
  // Global keys.
  void setShouldShowOnlineStatusForChat(bool value);
  void setShouldShowTypingIndicatorsForChat(bool value);
  void setShouldSendReadReceiptsForChat(bool value);
  void setShouldShowDisplayNameForChat(bool value);
  void setGenerateLinkPreviewsForChat(bool value);
  void setHideInitialMessage(bool value);
  void setHideGroupInvitationMessage(bool value);
  AllowedChatPartners getAllowedChatPartners() const;
  AllowedChatPartners getAllowedGroupInvitationSenders() const;
  void setAllowedChatPartners(AllowedChatPartners value);
  void setAllowedGroupInvitationSenders(AllowedChatPartners value);
  bool getHideInitialMessage() const;
  bool getHideGroupInvitationMessage() const;
  void toggletHideInitialMessage();
  void toggleHideGroupInvitationMessage();
  void resetAllPrivacyAndSecuritySettings(const Chat* chat = nullptr);
  bool getHasPasscode() const;
  // True without a stored verifier. A plain passcode of an earlier document is compared as
  // text and, on a match, replaced by its verifier (flushed, no notification). Argon2id runs
  // in a worker.
  QCoro::Task<bool> verifyPasscode(QString passcode);
  // Clears the lock when no verifier is stored (true); changes nothing when one is (false).
  bool setPasscode();
  bool isBiometricsEnabled() const;
  void setBiometricsEnabled();
  void setBiometricsDisabled();
  void toggleBiometricsEnabled();
  int maxPinTries() const;
  int pinTries() const;
  // Both flush at once.
  QCoro::Task<> increasePinTries();
  QCoro::Task<> resetPinTries();
  void setScreenLockDisabled();
  bool getEnvControl() const;
  QCoro::Task<> toggleEnvControl();
};

}  // namespace mervo
