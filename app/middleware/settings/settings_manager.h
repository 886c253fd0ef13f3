// The settings store with its topics. One class whose members are defined per topic:
// appearance (appearance_settings_mixin.cpp), data and storage
// (data_and_storage_settings_mixin.cpp), locale and the installation-wide switches
// (locale_settings_mixin.cpp), messaging (messaging_settings_mixin.cpp), notifications and sounds
// (nas_settings_mixin.cpp) and privacy and security (privacy_settings_mixin.cpp).
//
// Per-chat getters take an optional chat (null: the account-wide value) and follow the lookup
// chain chat key, global key, default. Setters and toggles put without flushing unless noted;
// the caller flushes when it is done.
#pragma once

#include "functions/send_image_quality.h"
#include "middleware/settings/appearance_settings.h"
#include "middleware/settings/settings_manager_base.h"
#include "middleware/settings/settings_types.h"
#include "model/company_info.h"
#include "model/send_quality.h"
#include "types/chat_bubble.h"
#include "types/theme_mode.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

class Chat;
enum class ChatMessageDirection;

// What a bubble's colours depend on besides the settings: the theme colours in force.
struct BubbleColorContext {
  bool lightColors = true;
  quint32 themeBubbleColor = 0xFF009BAF;  // the company theme's bubble colour
};

// A user interface locale: "de", or "pt_BR" with its country.
struct LocaleChoice {
  QString languageCode;
  std::optional<QString> countryCode;

  // Split at "_": the language, then the country; further parts are ignored.
  static LocaleChoice fromText(const QString& text);
  QString text() const;
  friend bool operator==(const LocaleChoice&, const LocaleChoice&) = default;
};

class SettingsManager final : public SettingsManagerBase {
 public:
  static SettingsManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  // Loads the current account's document into the map: switches biometric unlocking off,
  // clears a passcode flag without verifier and flushes. Called by the account switch.
  QCoro::Task<> initializeSettings();

  // Account-wide flags by key, for the application state ("kHasPasscode", ...).
  bool boolSetting(const QString& key, bool defaultValue) const {
    return globalBool(key, defaultValue);
  }

  // ---- Appearance
  static constexpr int kDefaultBubbleType = 9;
  // The stored type, also one outside 0 to 10.
  int chatBubbleTypeForChat(const Chat* chat = nullptr) const;
  void setChatBubbleTypeForChat(int type, const Chat* chat = nullptr);
  void setDefaultChatBubbleType(int type);
  ChatBubbleOutline clipperForChatBubble(ChatMessageDirection direction,
                                         const Chat* chat = nullptr) const;
  // A type outside 0 to 10 gives the outline of type 9.
  static ChatBubbleOutline chatBubbleForDirectionAndType(ChatMessageDirection direction, int type);
  quint32 backgroundColorForChatBubble(const BubbleColorContext& context,
                                       ChatMessageDirection direction,
                                       const Chat* chat = nullptr) const;
  // Nothing stores null: the chat follows the global value, the global key the default.
  void setBackgroundColorForChatBubble(std::optional<quint32> color, const Chat* chat = nullptr);
  quint32 messageTextColorForChat(const BubbleColorContext& context, ChatMessageDirection direction,
                                  const Chat* chat = nullptr) const;
  void setMessageTextColorForChat(std::optional<quint32> color, const Chat* chat = nullptr);
  BackgroundImageType backgroundImageTypeForChat(const Chat* chat = nullptr) const;
  void setBackgroundImageTypeForChat(BackgroundImageType type, const Chat* chat = nullptr);
  std::optional<QString> backgroundImageForChat(const Chat* chat = nullptr) const;
  void setBackgroundImageForChat(const std::optional<QString>& image, const Chat* chat = nullptr);
  bool shouldBlurBackgroundImageForChat(const Chat* chat = nullptr) const;
  void toggleBlurBackgroundImageForChat(const Chat* chat = nullptr);
  bool shouldDarkenBackgroundImageInDarkModeForChat(const Chat* chat = nullptr) const;
  void toggleDarkenBackgroundImageInDarkModeForChat(const Chat* chat = nullptr);
  // Always true for the system chat.
  bool shouldDisplayMarkdownForChat(const Chat* chat = nullptr) const;
  void toggleShouldDisplayMarkdownForChat(const Chat* chat = nullptr);
  bool shouldShowPinnedMessagesForChat(const Chat* chat = nullptr) const;
  void toggleShouldShowPinnedMessagesForChat(const Chat* chat = nullptr);
  bool shouldUseShiftKeyToSendMessage() const;
  void toggleShouldUseShiftKeyToSendMessage();
  bool shouldShowEmojiSelector() const;
  void toggleShowEmojiSelector();
  ThemeMode themeMode() const;
  void setThemeMode(ThemeMode mode);
  // Installation-wide, written to the preference store at once.
  AppFont getAppFont() const;
  int getAppFontSize() const;
  QCoro::Task<bool> setAppFont(AppFont font);
  QCoro::Task<bool> setAppFontSize(int sizeStep);
  // Does not flush; the pinned-messages row keeps its setting.
  QCoro::Task<> resetAppearanceSettings(const Chat* chat = nullptr);

  // ---- Data and storage (account-wide only; the ...ForChat names take no chat)
  AutoDownloadAttachment getAutoDownloadImagesForChat() const;
  AutoDownloadAttachment getAutoDownloadVideosForChat() const;
  AutoDownloadAttachment getAutoDownloadDocumentsForChat() const;
  void setAutoDownloadImagesForChat(AutoDownloadAttachment value);
  void setAutoDownloadVideosForChat(AutoDownloadAttachment value);
  void setAutoDownloadDocumentsForChat(AutoDownloadAttachment value);
  bool getBackgroundDownloadForChat() const;
  void setBackgroundDownloadForChat(bool value);
  void toggleBackgroundDownloadForChat();
  OpenLinks getOpenLinksForChat() const;
  qint64 getStorageDurationFiles() const;
  qint64 getStorageDurationAttachments() const;
  void setStorageDurationFiles(qint64 days);
  void setStorageDurationAttachments(qint64 days);
  void resetStorageDurationSettings();
  void resetAutoDownloadSettingsForChat();
  bool getBackupIncludeAttachments() const;
  void toggleBackupIncludeAttachments();
  // The current account's backup password from the secure storage; a password that arrived in
  // the map moves there first. Nothing without an account or entry.
  QCoro::Task<std::optional<QString>> getCurrentBackupPassword();
  // Nothing deletes the entry (true); false when the secure storage refuses the write.
  QCoro::Task<bool> setCurrentBackupPassword(std::optional<QString> password);
  // The current account's bare UUID, "." and "kCurrentBackupPassword"; nothing without account.
  static std::optional<QString> backupPasswordEntryName();
  static QString backupPasswordEntryName(const QString& accountGuid);

  // ---- Locale and installation-wide switches (the application-wide preference store)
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

  // ---- Messaging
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

  // ---- Notifications and sounds
  bool getPmnEnabledForChat(const Chat* chat = nullptr) const;
  QString getPmnSoundForChat(const Chat* chat = nullptr) const;
  bool getPmnShowPreviewForChat(const Chat* chat = nullptr) const;
  bool getPmnShowSenderForChat(const Chat* chat = nullptr) const;
  bool getGmnEnabledForChat(const Chat* chat = nullptr) const;
  QString getGmnSoundForChat(const Chat* chat = nullptr) const;
  bool getGmnShowPreviewForChat(const Chat* chat = nullptr) const;
  bool getGmnShowSenderForChat(const Chat* chat = nullptr) const;
  bool getGmnOnlyWhenMentioned(const Chat* chat = nullptr) const;
  bool getFmnEnabledForChat(const Chat* chat = nullptr) const;
  QString getFmnSoundForChat(const Chat* chat = nullptr) const;
  bool getFmnShowPreviewForChat(const Chat* chat = nullptr) const;
  bool getInAppPmnEnabledForChat(const Chat* chat = nullptr) const;
  bool getInAppGmnEnabledForChat(const Chat* chat = nullptr) const;
  // The chat is not consulted.
  bool getInAppCmnEnabledForChat(const Chat* chat = nullptr) const;
  bool getPlayMessageSentTone() const;
  bool getShowBadgeCount() const;
  QString getBaseId() const;
  QString getFeedBase() const;
  QString getFeedGroupBase() const;
  void togglePmnEnabledForChat(const Chat* chat = nullptr);
  void togglePmnShowPreviewForChat(const Chat* chat = nullptr);
  void togglePmnShowSenderForChat(const Chat* chat = nullptr);
  void toggleGmnEnabledForChat(const Chat* chat = nullptr);
  void toggleGmnShowPreviewForChat(const Chat* chat = nullptr);
  void toggleGmnShowSenderForChat(const Chat* chat = nullptr);
  void toggleGmnOnlyWhenMentioned(const Chat* chat = nullptr);
  void toggleFmnEnabledForChat(const Chat* chat = nullptr);
  void toggleFmnShowPreviewForChat(const Chat* chat = nullptr);
  // The in-app switches act on the global keys only.
  void toggleInAppPmnEnabledForChat();
  void toggleInAppGmnEnabledForChat();
  void toggleInAppCmnEnabledForChat();
  void togglePlayMessageSentTone();
  void toggleShowBadgeCount();
  void setPmnSoundForChat(const QString& sound, const Chat* chat = nullptr);
  void setGmnSoundForChat(const QString& sound, const Chat* chat = nullptr);
  void setFmnSoundForChat(const QString& sound, const Chat* chat = nullptr);
  // Global keys; the global reset is their only caller.
  void setPmnEnabledForChat(bool value);
  void setPmnShowPreviewForChat(bool value);
  void setPmnShowSenderForChat(bool value);
  void setGmnEnabledForChat(bool value);
  void setGmnShowPreviewForChat(bool value);
  void setGmnShowSenderForChat(bool value);
  void setGmnOnlyWhenMentioned(bool value);
  void setFmnEnabledForChat(bool value);
  void setFmnShowPreviewForChat(bool value);
  void setInAppPmnEnabledForChat(bool value);
  void setInAppPmnShowPreviewForChat(bool value);
  void setInAppGmnEnabledForChat(bool value);
  void setInAppGmnShowPreviewForChat(bool value);
  void setInAppCmnEnabledForChat(bool value);
  void setInAppCmnShowPreviewForChat(bool value);
  void setShowBadgeCount(bool value);
  void setBadgeCountIncludeChannels(bool value);
  void setShowNameOnLockscreen(bool value);
  // Without a chat writes the defaults of 21 keys; with one removes its keys silently.
  void resetAllNotificationsAndSoundsSettings(const Chat* chat = nullptr);

  // ---- Privacy and security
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

 protected:
  QCoro::Task<> deleteBackupPasswordEntry() override;

 private:
  SettingsManager();
};

}  // namespace mervo
