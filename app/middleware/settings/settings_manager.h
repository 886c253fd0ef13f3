// The settings store of the current account with its topics: appearance, data and storage,
// locale and the installation-wide switches, messaging, notifications and sounds, and privacy and
// security. Each topic is a class of its own over the store's map; this class is the store and
// forwards every topic's operations, for the callers that span topics. A caller that needs one
// topic takes that topic (`appearance()`, or the topic's `instance()`).
//
// Per-chat getters take an optional chat (null: the account-wide value) and follow the lookup
// chain chat key, global key, default. Setters and toggles put without flushing unless noted;
// the caller flushes when it is done.
#pragma once

#include "middleware/settings/appearance_settings_manager.h"
#include "middleware/settings/data_and_storage_settings_manager.h"
#include "middleware/settings/locale_settings_manager.h"
#include "middleware/settings/messaging_settings_manager.h"
#include "middleware/settings/notifications_and_sounds_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "middleware/settings/settings_manager_base.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// Adds no setting logic of its own: the topics are members built over this same object, and the
// forwarders pass arguments and results through unchanged. A new operation belongs in its topic
// first and gets a forwarder here only for callers that span topics. Defaults, fallbacks and key
// names are likewise kept in the topics, so changing one there changes it for both ways of
// calling.
class SettingsManager final : public SettingsManagerBase {
 public:
  // Creates the store on the first call and returns the same object afterwards. A reference kept
  // across resetForTests dangles, so tests have to fetch it again.
  static SettingsManager& instance();
  // A fresh instance replaces the process one; for tests.
  static void resetForTests();

  // Loads the current account's document into the map: switches biometric unlocking off,
  // clears a passcode flag without verifier and flushes. Called by the account switch.
  QCoro::Task<> initializeSettings();

  // Account-wide flags by key, for the application state ("kHasPasscode", ...).
  bool boolSetting(const QString& key, bool defaultValue) const {
    // Does not know the key's usual default, so the caller has to pass the one the topic uses; for
    // "kHasPasscode" that is false, as in getHasPasscode.
    return globalBool(key, defaultValue);
  }

  // The topics.
  AppearanceSettingsManager& appearance() { return _appearance; }
  // The const overloads let code with a const store read a topic while the compiler rejects its
  // setters and toggles.
  const AppearanceSettingsManager& appearance() const { return _appearance; }
  DataAndStorageSettingsManager& dataAndStorage() { return _dataAndStorage; }
  const DataAndStorageSettingsManager& dataAndStorage() const { return _dataAndStorage; }
  LocaleSettingsManager& locale() { return _locale; }
  const LocaleSettingsManager& locale() const { return _locale; }
  MessagingSettingsManager& messaging() { return _messaging; }
  const MessagingSettingsManager& messaging() const { return _messaging; }
  NotificationsAndSoundsSettingsManager& notificationsAndSounds() {
    return _notificationsAndSounds;
  }
  const NotificationsAndSoundsSettingsManager& notificationsAndSounds() const {
    return _notificationsAndSounds;
  }
  // Returns a reference to the member, so it is valid only as long as this store; the same object
  // is what PrivacySettingsManager::instance() gives.
  PrivacySettingsManager& privacy() { return _privacy; }
  const PrivacySettingsManager& privacy() const { return _privacy; }

  // ---- Appearance
  static constexpr int kDefaultBubbleType = AppearanceSettingsManager::kDefaultBubbleType;
  // Null is passed on as it is; the forwarders do not look at the chat themselves.
  int chatBubbleTypeForChat(const Chat* chat = nullptr) const {
    return _appearance.chatBubbleTypeForChat(chat);
  }
  // The value comes first and the chat last so that the chat can be left out. The number is not
  // checked on this level.
  void setChatBubbleTypeForChat(int type, const Chat* chat = nullptr) {
    _appearance.setChatBubbleTypeForChat(type, chat);
  }
  // Has no chat parameter, so it cannot be used to change a single chat's bubble type.
  void setDefaultChatBubbleType(int type) { _appearance.setDefaultChatBubbleType(type); }
  // The caller gives no type here, unlike chatBubbleForDirectionAndType, which takes the type as
  // an argument.
  ChatBubbleOutline clipperForChatBubble(ChatMessageDirection direction,
                                         const Chat* chat = nullptr) const {
    return _appearance.clipperForChatBubble(direction, chat);
  }
  // Static, so it needs no store and reads none of its settings: a type can be shown before it is
  // chosen.
  static ChatBubbleOutline chatBubbleForDirectionAndType(ChatMessageDirection direction, int type) {
    return AppearanceSettingsManager::chatBubbleForDirectionAndType(direction, type);
  }
  // The context is supplied by the caller on each call and is not kept by this class.
  quint32 backgroundColorForChatBubble(const BubbleColorContext& context,
                                       ChatMessageDirection direction,
                                       const Chat* chat = nullptr) const {
    return _appearance.backgroundColorForChatBubble(context, direction, chat);
  }
  // An empty optional and the color value 0 are different arguments, so a caller without a color
  // has to pass std::nullopt and not 0.
  void setBackgroundColorForChatBubble(std::optional<quint32> color, const Chat* chat = nullptr) {
    _appearance.setBackgroundColorForChatBubble(std::move(color), chat);
  }
  // Takes the same context and direction as the background color; pass equal arguments to both
  // when drawing one bubble, so that text and background belong together.
  quint32 messageTextColorForChat(const BubbleColorContext& context, ChatMessageDirection direction,
                                  const Chat* chat = nullptr) const {
    return _appearance.messageTextColorForChat(context, direction, chat);
  }
  void setMessageTextColorForChat(std::optional<quint32> color, const Chat* chat = nullptr) {
    _appearance.setMessageTextColorForChat(std::move(color), chat);
  }
  BackgroundImageType backgroundImageTypeForChat(const Chat* chat = nullptr) const {
    return _appearance.backgroundImageTypeForChat(chat);
  }
  // Type and image are set by separate calls; this one does not touch the image argument of
  // setBackgroundImageForChat, so a caller that changes both has to make both calls.
  void setBackgroundImageTypeForChat(BackgroundImageType type, const Chat* chat = nullptr) {
    _appearance.setBackgroundImageTypeForChat(type, chat);
  }
  // The optional lets a caller tell having no image from having one, so test it before use.
  std::optional<QString> backgroundImageForChat(const Chat* chat = nullptr) const {
    return _appearance.backgroundImageForChat(chat);
  }
  // Passed by reference down to the topic, so no copy of the text is made on this level.
  void setBackgroundImageForChat(const std::optional<QString>& image, const Chat* chat = nullptr) {
    _appearance.setBackgroundImageForChat(image, chat);
  }
  bool shouldBlurBackgroundImageForChat(const Chat* chat = nullptr) const {
    return _appearance.shouldBlurBackgroundImageForChat(chat);
  }
  // A toggle reports nothing back; a caller that displays the state has to read the getter again
  // with the same chat.
  void toggleBlurBackgroundImageForChat(const Chat* chat = nullptr) {
    _appearance.toggleBlurBackgroundImageForChat(chat);
  }
  bool shouldDarkenBackgroundImageInDarkModeForChat(const Chat* chat = nullptr) const {
    return _appearance.shouldDarkenBackgroundImageInDarkModeForChat(chat);
  }
  void toggleDarkenBackgroundImageInDarkModeForChat(const Chat* chat = nullptr) {
    _appearance.toggleDarkenBackgroundImageInDarkModeForChat(chat);
  }
  bool shouldDisplayMarkdownForChat(const Chat* chat = nullptr) const {
    return _appearance.shouldDisplayMarkdownForChat(chat);
  }
  void toggleShouldDisplayMarkdownForChat(const Chat* chat = nullptr) {
    _appearance.toggleShouldDisplayMarkdownForChat(chat);
  }
  bool shouldShowPinnedMessagesForChat(const Chat* chat = nullptr) const {
    return _appearance.shouldShowPinnedMessagesForChat(chat);
  }
  void toggleShouldShowPinnedMessagesForChat(const Chat* chat = nullptr) {
    _appearance.toggleShouldShowPinnedMessagesForChat(chat);
  }
  // No chat can be given for this switch or for the emoji selector, unlike the chat display
  // switches above.
  bool shouldUseShiftKeyToSendMessage() const {
    return _appearance.shouldUseShiftKeyToSendMessage();
  }
  void toggleShouldUseShiftKeyToSendMessage() {
    _appearance.toggleShouldUseShiftKeyToSendMessage();
  }
  bool shouldShowEmojiSelector() const { return _appearance.shouldShowEmojiSelector(); }
  void toggleShowEmojiSelector() { _appearance.toggleShowEmojiSelector(); }
  ThemeMode themeMode() const { return _appearance.themeMode(); }
  void setThemeMode(ThemeMode mode) { _appearance.setThemeMode(mode); }
  AppFont getAppFont() const { return _appearance.getAppFont(); }
  int getAppFontSize() const { return _appearance.getAppFontSize(); }
  // Not a coroutine itself: it hands the topic's task to the caller, who must await that task to
  // learn the bool result.
  QCoro::Task<bool> setAppFont(AppFont font) { return _appearance.setAppFont(font); }
  // The argument is a step, as its name says, and reaches the topic without conversion or range
  // check here.
  QCoro::Task<bool> setAppFontSize(int sizeStep) { return _appearance.setAppFontSize(sizeStep); }
  // Returns a task, unlike the resets of the messaging and notification topics; await it before
  // relying on the result of the reset.
  QCoro::Task<> resetAppearanceSettings(const Chat* chat = nullptr) {
    return _appearance.resetAppearanceSettings(chat);
  }

  // ---- Data and storage
  AutoDownloadAttachment getAutoDownloadImagesForChat() const {
    return _dataAndStorage.getAutoDownloadImagesForChat();
  }
  AutoDownloadAttachment getAutoDownloadVideosForChat() const {
    return _dataAndStorage.getAutoDownloadVideosForChat();
  }
  AutoDownloadAttachment getAutoDownloadDocumentsForChat() const {
    return _dataAndStorage.getAutoDownloadDocumentsForChat();
  }
  // Images, videos and documents are three separate choices; setting one through this class does
  // not pass anything to the other two.
  void setAutoDownloadImagesForChat(AutoDownloadAttachment value) {
    _dataAndStorage.setAutoDownloadImagesForChat(value);
  }
  void setAutoDownloadVideosForChat(AutoDownloadAttachment value) {
    _dataAndStorage.setAutoDownloadVideosForChat(value);
  }
  void setAutoDownloadDocumentsForChat(AutoDownloadAttachment value) {
    _dataAndStorage.setAutoDownloadDocumentsForChat(value);
  }
  bool getBackgroundDownloadForChat() const {
    return _dataAndStorage.getBackgroundDownloadForChat();
  }
  void setBackgroundDownloadForChat(bool value) {
    _dataAndStorage.setBackgroundDownloadForChat(value);
  }
  // Flips the current value, so two calls cancel each other; use setBackgroundDownloadForChat when
  // the wanted state is known.
  void toggleBackgroundDownloadForChat() { _dataAndStorage.toggleBackgroundDownloadForChat(); }
  OpenLinks getOpenLinksForChat() const { return _dataAndStorage.getOpenLinksForChat(); }
  qint64 getStorageDurationFiles() const { return _dataAndStorage.getStorageDurationFiles(); }
  qint64 getStorageDurationAttachments() const {
    return _dataAndStorage.getStorageDurationAttachments();
  }
  // Takes whole days in 64 bits; a caller holding seconds or a date has to convert first, since
  // nothing is converted here.
  void setStorageDurationFiles(qint64 days) { _dataAndStorage.setStorageDurationFiles(days); }
  void setStorageDurationAttachments(qint64 days) {
    _dataAndStorage.setStorageDurationAttachments(days);
  }
  void resetStorageDurationSettings() { _dataAndStorage.resetStorageDurationSettings(); }
  void resetAutoDownloadSettingsForChat() { _dataAndStorage.resetAutoDownloadSettingsForChat(); }
  bool getBackupIncludeAttachments() const { return _dataAndStorage.getBackupIncludeAttachments(); }
  void toggleBackupIncludeAttachments() { _dataAndStorage.toggleBackupIncludeAttachments(); }
  // Asynchronous and not const, unlike the other getters of this section, so it cannot be called
  // through a const store. The optional inside the task may be empty.
  QCoro::Task<std::optional<QString>> getCurrentBackupPassword() {
    return _dataAndStorage.getCurrentBackupPassword();
  }
  // Taken by value and moved on, so the topic receives the string without a further copy.
  // deleteBackupPasswordEntry makes the same call with std::nullopt.
  QCoro::Task<bool> setCurrentBackupPassword(std::optional<QString> password) {
    return _dataAndStorage.setCurrentBackupPassword(std::move(password));
  }
  // Without an argument the name may be absent, hence the optional; the overload below is given
  // the account's GUID and returns a plain string. Both are static and work without a store.
  static std::optional<QString> backupPasswordEntryName() {
    return DataAndStorageSettingsManager::backupPasswordEntryName();
  }
  static QString backupPasswordEntryName(const QString& accountGuid) {
    return DataAndStorageSettingsManager::backupPasswordEntryName(accountGuid);
  }

  // ---- Locale and installation-wide switches
  std::optional<LocaleChoice> userSelectedLocale() const { return _locale.userSelectedLocale(); }
  LocaleChoice activeLocale() const { return _locale.activeLocale(); }
  // An empty optional is a valid argument and is moved on to the topic; await the task before
  // depending on the new locale.
  QCoro::Task<> setUserSelectedLocale(std::optional<LocaleChoice> locale) {
    return _locale.setUserSelectedLocale(std::move(locale));
  }
  std::optional<QString> selectedLanguageName() const { return _locale.selectedLanguageName(); }
  bool debugInfoEnabled() const { return _locale.debugInfoEnabled(); }
  bool getUseBackgroundService() const { return _locale.getUseBackgroundService(); }
  bool getTrellanEnabled() const { return _locale.getTrellanEnabled(); }

  // ---- Messaging
  bool getEnablePrivateCalls() const { return _messaging.getEnablePrivateCalls(); }
  bool getEnableGroupCalls() const { return _messaging.getEnableGroupCalls(); }
  void toggleEnablePrivateCalls() { _messaging.toggleEnablePrivateCalls(); }
  void toggleEnableGroupCalls() { _messaging.toggleEnableGroupCalls(); }
  void setEnablePrivateCalls(bool value) { _messaging.setEnablePrivateCalls(value); }
  void setEnableGroupCalls(bool value) { _messaging.setEnableGroupCalls(value); }
  // This and the following messaging switches accept a chat; the toggle should be given the same
  // chat as the getter whose value the user saw, or it changes another entry.
  bool getSendSelfDestructingMessagesOnlyForChat(const Chat* chat = nullptr) const {
    return _messaging.getSendSelfDestructingMessagesOnlyForChat(chat);
  }
  void toggleSendSelfDestructingMessagesOnlyForChat(const Chat* chat = nullptr) {
    _messaging.toggleSendSelfDestructingMessagesOnlyForChat(chat);
  }
  int getSelfDestructTTLForChat(const Chat* chat = nullptr) const {
    return _messaging.getSelfDestructTTLForChat(chat);
  }
  // Both parameters matter by position: the seconds come first, and leaving out the chat addresses
  // the account-wide value, not the chat on screen.
  void setSelfDestructTTLForChat(int seconds, const Chat* chat = nullptr) {
    _messaging.setSelfDestructTTLForChat(seconds, chat);
  }
  // Sharing, copying and forwarding are three independent switches; none of these forwarders
  // implies another, so forbidding all three takes three calls.
  bool getProhibitSharingOfMyMessagesForChat(const Chat* chat = nullptr) const {
    return _messaging.getProhibitSharingOfMyMessagesForChat(chat);
  }
  void toggleProhibitSharingOfMyMessagesForChat(const Chat* chat = nullptr) {
    _messaging.toggleProhibitSharingOfMyMessagesForChat(chat);
  }
  bool getProhibitCopyingOfMyMessagesForChat(const Chat* chat = nullptr) const {
    return _messaging.getProhibitCopyingOfMyMessagesForChat(chat);
  }
  void toggleProhibitCopyingOfMyMessagesForChat(const Chat* chat = nullptr) {
    _messaging.toggleProhibitCopyingOfMyMessagesForChat(chat);
  }
  bool getProhibitForwardingOfMyMessagesForChat(const Chat* chat = nullptr) const {
    return _messaging.getProhibitForwardingOfMyMessagesForChat(chat);
  }
  void toggleProhibitForwardingOfMyMessagesForChat(const Chat* chat = nullptr) {
    _messaging.toggleProhibitForwardingOfMyMessagesForChat(chat);
  }
  bool getDeleteOnAllDevicesForChat(const Chat* chat = nullptr) const {
    return _messaging.getDeleteOnAllDevicesForChat(chat);
  }
  void toggleDeleteOnAllDevicesForChat(const Chat* chat = nullptr) {
    _messaging.toggleDeleteOnAllDevicesForChat(chat);
  }
  // Offered here as a getter and, further down, a reset; this class declares no toggle or setter
  // for it.
  bool getRequireAttachmentDescriptionForChat(const Chat* chat = nullptr) const {
    return _messaging.getRequireAttachmentDescriptionForChat(chat);
  }
  // The QualityType getters and the SendImageQuality and SendVideoQuality getters below return
  // different types; choose by the type the caller needs, as this class does not convert between
  // them.
  QualityType getSentImageQualityTypeForChat(const Chat* chat = nullptr) const {
    return _messaging.getSentImageQualityTypeForChat(chat);
  }
  QualityType getSentVideoQualityTypeForChat(const Chat* chat = nullptr) const {
    return _messaging.getSentVideoQualityTypeForChat(chat);
  }
  SendImageQuality getSentImageQualityForChat(const Chat* chat = nullptr) const {
    return _messaging.getSentImageQualityForChat(chat);
  }
  SendVideoQuality getSentVideoQualityForChat(const Chat* chat = nullptr) const {
    return _messaging.getSentVideoQualityForChat(chat);
  }
  // For callers that hold a GUID and no Chat. The argument has no default, so the account-wide
  // value cannot be asked for by leaving it out.
  SendImageQuality sentImageQualityForChatGuid(const QString& chatGuid) const {
    return _messaging.sentImageQualityForChatGuid(chatGuid);
  }
  bool getSyncChatReadStatus() const { return _messaging.getSyncChatReadStatus(); }
  // The resets take a chat like the getters do. Leaving it out by mistake addresses the whole
  // account instead of one chat, and the compiler does not notice.
  void resetSelfDestructTTLForChat(const Chat* chat = nullptr) {
    _messaging.resetSelfDestructTTLForChat(chat);
  }
  void resetProhibitSharingOfMyMessagesForChat(const Chat* chat = nullptr) {
    _messaging.resetProhibitSharingOfMyMessagesForChat(chat);
  }
  void resetProhibitCopyingOfMyMessagesForChat(const Chat* chat = nullptr) {
    _messaging.resetProhibitCopyingOfMyMessagesForChat(chat);
  }
  void resetProhibitForwardingOfMyMessagesForChat(const Chat* chat = nullptr) {
    _messaging.resetProhibitForwardingOfMyMessagesForChat(chat);
  }
  void resetExportBeforeAutoDeletingMessagesForChat(const Chat* chat = nullptr) {
    _messaging.resetExportBeforeAutoDeletingMessagesForChat(chat);
  }
  // The shorter spelling is the topic's own and differs from the getter's, which matters when
  // searching for uses.
  void resetRequireAttachmentDescriptForChat(const Chat* chat = nullptr) {
    _messaging.resetRequireAttachmentDescriptForChat(chat);
  }
  void resetDeleteOnAllDevicesForChat(const Chat* chat = nullptr) {
    _messaging.resetDeleteOnAllDevicesForChat(chat);
  }
  void resetSendSelfDestructingMessagesOnlyForChat(const Chat* chat = nullptr) {
    _messaging.resetSendSelfDestructingMessagesOnlyForChat(chat);
  }
  void resetAutoDeleteMessagesForChat(const Chat* chat = nullptr) {
    _messaging.resetAutoDeleteMessagesForChat(chat);
  }
  // One reset stands for image and video quality together, as its name covers media; the topic
  // decides which entries it touches.
  void resetSentMediaQualityForChat(const Chat* chat = nullptr) {
    _messaging.resetSentMediaQualityForChat(chat);
  }
  // Which entries count as messaging settings is decided in the topic, so a new messaging key has
  // to be considered there and not here.
  void resetMessagingSettingsForChat(const Chat* chat = nullptr) {
    _messaging.resetMessagingSettingsForChat(chat);
  }

  // ---- Notifications and sounds
  bool getPmnEnabledForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getPmnEnabledForChat(chat);
  }
  // Returns a plain string and not an optional, so the caller gets no separate sign that a sound
  // is unset.
  QString getPmnSoundForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getPmnSoundForChat(chat);
  }
  bool getPmnShowPreviewForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getPmnShowPreviewForChat(chat);
  }
  bool getPmnShowSenderForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getPmnShowSenderForChat(chat);
  }
  bool getGmnEnabledForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getGmnEnabledForChat(chat);
  }
  QString getGmnSoundForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getGmnSoundForChat(chat);
  }
  bool getGmnShowPreviewForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getGmnShowPreviewForChat(chat);
  }
  bool getGmnShowSenderForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getGmnShowSenderForChat(chat);
  }
  // Found only in the Gmn group, with a matching toggle and setter.
  bool getGmnOnlyWhenMentioned(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getGmnOnlyWhenMentioned(chat);
  }
  // The Fmn group has enabled, sound and preview operations but no sender switch, so it is not a
  // full copy of the other two.
  bool getFmnEnabledForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getFmnEnabledForChat(chat);
  }
  QString getFmnSoundForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getFmnSoundForChat(chat);
  }
  bool getFmnShowPreviewForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getFmnShowPreviewForChat(chat);
  }
  // The in-app getters accept a chat, while the in-app toggles and setters below do not: through
  // this class a chat can be asked about but not changed.
  bool getInAppPmnEnabledForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getInAppPmnEnabledForChat(chat);
  }
  bool getInAppGmnEnabledForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getInAppGmnEnabledForChat(chat);
  }
  bool getInAppCmnEnabledForChat(const Chat* chat = nullptr) const {
    return _notificationsAndSounds.getInAppCmnEnabledForChat(chat);
  }
  bool getPlayMessageSentTone() const { return _notificationsAndSounds.getPlayMessageSentTone(); }
  bool getShowBadgeCount() const { return _notificationsAndSounds.getShowBadgeCount(); }
  // The three base getters return strings by value, so a caller may keep them while the settings
  // change, but then holds the former value.
  QString getBaseId() const { return _notificationsAndSounds.getBaseId(); }
  QString getFeedBase() const { return _notificationsAndSounds.getFeedBase(); }
  QString getFeedGroupBase() const { return _notificationsAndSounds.getFeedGroupBase(); }
  // Toggles can address one chat; the setter with the similar name further down takes only a bool.
  void togglePmnEnabledForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.togglePmnEnabledForChat(chat);
  }
  void togglePmnShowPreviewForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.togglePmnShowPreviewForChat(chat);
  }
  void togglePmnShowSenderForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.togglePmnShowSenderForChat(chat);
  }
  void toggleGmnEnabledForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.toggleGmnEnabledForChat(chat);
  }
  void toggleGmnShowPreviewForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.toggleGmnShowPreviewForChat(chat);
  }
  void toggleGmnShowSenderForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.toggleGmnShowSenderForChat(chat);
  }
  void toggleGmnOnlyWhenMentioned(const Chat* chat = nullptr) {
    _notificationsAndSounds.toggleGmnOnlyWhenMentioned(chat);
  }
  void toggleFmnEnabledForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.toggleFmnEnabledForChat(chat);
  }
  void toggleFmnShowPreviewForChat(const Chat* chat = nullptr) {
    _notificationsAndSounds.toggleFmnShowPreviewForChat(chat);
  }
  // Takes no chat, unlike the Pmn, Gmn and Fmn toggles above.
  void toggleInAppPmnEnabledForChat() { _notificationsAndSounds.toggleInAppPmnEnabledForChat(); }
  void toggleInAppGmnEnabledForChat() { _notificationsAndSounds.toggleInAppGmnEnabledForChat(); }
  void toggleInAppCmnEnabledForChat() { _notificationsAndSounds.toggleInAppCmnEnabledForChat(); }
  void togglePlayMessageSentTone() { _notificationsAndSounds.togglePlayMessageSentTone(); }
  void toggleShowBadgeCount() { _notificationsAndSounds.toggleShowBadgeCount(); }
  // The sound setters keep the optional chat, which the bool setters after them lack.
  void setPmnSoundForChat(const QString& sound, const Chat* chat = nullptr) {
    _notificationsAndSounds.setPmnSoundForChat(sound, chat);
  }
  void setGmnSoundForChat(const QString& sound, const Chat* chat = nullptr) {
    _notificationsAndSounds.setGmnSoundForChat(sound, chat);
  }
  void setFmnSoundForChat(const QString& sound, const Chat* chat = nullptr) {
    _notificationsAndSounds.setFmnSoundForChat(sound, chat);
  }
  // Despite the suffix there is no chat to pass. To change one chat, compare its getter with the
  // wanted value and call the toggle with that chat if they differ.
  void setPmnEnabledForChat(bool value) { _notificationsAndSounds.setPmnEnabledForChat(value); }
  void setPmnShowPreviewForChat(bool value) {
    _notificationsAndSounds.setPmnShowPreviewForChat(value);
  }
  void setPmnShowSenderForChat(bool value) {
    _notificationsAndSounds.setPmnShowSenderForChat(value);
  }
  void setGmnEnabledForChat(bool value) { _notificationsAndSounds.setGmnEnabledForChat(value); }
  void setGmnShowPreviewForChat(bool value) {
    _notificationsAndSounds.setGmnShowPreviewForChat(value);
  }
  void setGmnShowSenderForChat(bool value) {
    _notificationsAndSounds.setGmnShowSenderForChat(value);
  }
  void setGmnOnlyWhenMentioned(bool value) {
    _notificationsAndSounds.setGmnOnlyWhenMentioned(value);
  }
  void setFmnEnabledForChat(bool value) { _notificationsAndSounds.setFmnEnabledForChat(value); }
  void setFmnShowPreviewForChat(bool value) {
    _notificationsAndSounds.setFmnShowPreviewForChat(value);
  }
  void setInAppPmnEnabledForChat(bool value) {
    _notificationsAndSounds.setInAppPmnEnabledForChat(value);
  }
  // The in-app preview switches are write-only through this class: it declares no getter for them.
  void setInAppPmnShowPreviewForChat(bool value) {
    _notificationsAndSounds.setInAppPmnShowPreviewForChat(value);
  }
  void setInAppGmnEnabledForChat(bool value) {
    _notificationsAndSounds.setInAppGmnEnabledForChat(value);
  }
  void setInAppGmnShowPreviewForChat(bool value) {
    _notificationsAndSounds.setInAppGmnShowPreviewForChat(value);
  }
  void setInAppCmnEnabledForChat(bool value) {
    _notificationsAndSounds.setInAppCmnEnabledForChat(value);
  }
  void setInAppCmnShowPreviewForChat(bool value) {
    _notificationsAndSounds.setInAppCmnShowPreviewForChat(value);
  }
  void setShowBadgeCount(bool value) { _notificationsAndSounds.setShowBadgeCount(value); }
  // This setter and setShowNameOnLockscreen have no getter here either, whereas the badge count
  // itself can be read with getShowBadgeCount.
  void setBadgeCountIncludeChannels(bool value) {
    _notificationsAndSounds.setBadgeCountIncludeChannels(value);
  }
  void setShowNameOnLockscreen(bool value) {
    _notificationsAndSounds.setShowNameOnLockscreen(value);
  }
  // With the chat left out the call is meant for the account, so a chat screen has to pass its
  // chat explicitly.
  void resetAllNotificationsAndSoundsSettings(const Chat* chat = nullptr) {
    _notificationsAndSounds.resetAllNotificationsAndSoundsSettings(chat);
  }

  // ---- Privacy and security
  bool getShouldSendReadReceiptForChat(const Chat* chat = nullptr) const {
    return _privacy.getShouldSendReadReceiptForChat(chat);
  }
  bool getShouldShowTypingIndicatorsForChat(const Chat* chat = nullptr) const {
    return _privacy.getShouldShowTypingIndicatorsForChat(chat);
  }
  bool getShouldShowOnlineStatusForChat(const Chat* chat = nullptr) const {
    return _privacy.getShouldShowOnlineStatusForChat(chat);
  }
  bool getShouldShowDisplayNameForChat(const Chat* chat = nullptr) const {
    return _privacy.getShouldShowDisplayNameForChat(chat);
  }
  bool getShowAvatarInChat(const Chat* chat = nullptr) const {
    return _privacy.getShowAvatarInChat(chat);
  }
  bool getShowAuthorNameInChat(const Chat* chat = nullptr) const {
    return _privacy.getShowAuthorNameInChat(chat);
  }
  // Gives the same answer as getShouldShowDisplayNameForChat for the chat with this GUID, without
  // needing the Chat object.
  bool shouldShowDisplayNameForChatGuid(const QString& chatGuid) const {
    return _privacy.shouldShowDisplayNameForChatGuid(chatGuid);
  }
  bool showAuthorNameInChatGuid(const QString& chatGuid) const {
    return _privacy.showAuthorNameInChatGuid(chatGuid);
  }
  // The getter says Receipt and this toggle says Receipts, but both work on the same entry.
  void toggleShouldSendReadReceiptsForChat(const Chat* chat = nullptr) {
    _privacy.toggleShouldSendReadReceiptsForChat(chat);
  }
  void toggleShouldShowTypingIndicatorsForChat(const Chat* chat = nullptr) {
    _privacy.toggleShouldShowTypingIndicatorsForChat(chat);
  }
  void toggleShouldShowOnlineStatusForChat(const Chat* chat = nullptr) {
    _privacy.toggleShouldShowOnlineStatusForChat(chat);
  }
  void toggleShouldShowDisplayNameForChat(const Chat* chat = nullptr) {
    _privacy.toggleShouldShowDisplayNameForChat(chat);
  }
  void toggleShowAvatarInChat(const Chat* chat = nullptr) { _privacy.toggleShowAvatarInChat(chat); }
  void toggleShowAuthorNameInChat(const Chat* chat = nullptr) {
    _privacy.toggleShowAuthorNameInChat(chat);
  }
  // Writes the account-wide entry. A chat with its own entry does not follow, so this alone cannot
  // force a value on every chat.
  void setShouldShowOnlineStatusForChat(bool value) {
    _privacy.setShouldShowOnlineStatusForChat(value);
  }
  void setShouldShowTypingIndicatorsForChat(bool value) {
    _privacy.setShouldShowTypingIndicatorsForChat(value);
  }
  void setShouldSendReadReceiptsForChat(bool value) {
    _privacy.setShouldSendReadReceiptsForChat(value);
  }
  void setShouldShowDisplayNameForChat(bool value) {
    _privacy.setShouldShowDisplayNameForChat(value);
  }
  // Has no getter in this class or in the privacy topic, so the value cannot be read back through
  // either.
  void setGenerateLinkPreviewsForChat(bool value) {
    _privacy.setGenerateLinkPreviewsForChat(value);
  }
  void setHideInitialMessage(bool value) { _privacy.setHideInitialMessage(value); }
  void setHideGroupInvitationMessage(bool value) { _privacy.setHideGroupInvitationMessage(value); }
  // An unknown stored name reads as everybody, the most open choice, so a renamed enum value would
  // widen who is accepted.
  AllowedChatPartners getAllowedChatPartners() const { return _privacy.getAllowedChatPartners(); }
  AllowedChatPartners getAllowedGroupInvitationSenders() const {
    return _privacy.getAllowedGroupInvitationSenders();
  }
  // Chat partners and group invitation senders are kept under separate keys although they share
  // one enum; restricting one leaves the other as it was.
  void setAllowedChatPartners(AllowedChatPartners value) { _privacy.setAllowedChatPartners(value); }
  void setAllowedGroupInvitationSenders(AllowedChatPartners value) {
    _privacy.setAllowedGroupInvitationSenders(value);
  }
  bool getHideInitialMessage() const { return _privacy.getHideInitialMessage(); }
  bool getHideGroupInvitationMessage() const { return _privacy.getHideGroupInvitationMessage(); }
  // The spelling is the same in the topic; both have to change together, along with their callers.
  void toggletHideInitialMessage() { _privacy.toggletHideInitialMessage(); }
  void toggleHideGroupInvitationMessage() { _privacy.toggleHideGroupInvitationMessage(); }
  // For one chat it removes six entries, so the account-wide values apply again; without a chat it
  // writes defaults and also covers partners, link previews and the two hidden messages, which
  // have no chat entries.
  void resetAllPrivacyAndSecuritySettings(const Chat* chat = nullptr) {
    _privacy.resetAllPrivacyAndSecuritySettings(chat);
  }
  // Reads a flag stored beside the passcode and does not look at the passcode itself, so code that
  // stores or removes a passcode has to keep the flag in step.
  bool getHasPasscode() const { return _privacy.getHasPasscode(); }
  // The string is moved into the topic's coroutine, which keeps it while a worker derives the
  // digest. A true result also occurs without a stored passcode, so it does not prove that one
  // exists.
  QCoro::Task<bool> verifyPasscode(QString passcode) {
    return _privacy.verifyPasscode(std::move(passcode));
  }
  // Takes no passcode, because it does not store one: it only tidies the entries when none is
  // there. Its result tells whether it did so.
  bool setPasscode() { return _privacy.setPasscode(); }
  // Also true when no passcode is stored, so ask getHasPasscode as well before offering a
  // biometric unlock.
  bool isBiometricsEnabled() const { return _privacy.isBiometricsEnabled(); }
  void setBiometricsEnabled() { _privacy.setBiometricsEnabled(); }
  void setBiometricsDisabled() { _privacy.setBiometricsDisabled(); }
  void toggleBiometricsEnabled() { _privacy.toggleBiometricsEnabled(); }
  // The limit and the count are only reported; comparing them is up to the caller, as
  // verifyPasscode looks at neither.
  int maxPinTries() const { return _privacy.maxPinTries(); }
  int pinTries() const { return _privacy.pinTries(); }
  // Call it after a failed check and resetPinTries after a successful one, since verifyPasscode
  // does not change the count. Await the task so that the flush has finished.
  QCoro::Task<> increasePinTries() { return _privacy.increasePinTries(); }
  QCoro::Task<> resetPinTries() { return _privacy.resetPinTries(); }
  // Works in one direction: it stores false, and neither this class nor the topic has a
  // counterpart that stores true.
  void setScreenLockDisabled() { _privacy.setScreenLockDisabled(); }
  // Kept in PreferencesManager, so it is the same for all accounts that use this store and is not
  // part of the account's document.
  bool getEnvControl() const { return _privacy.getEnvControl(); }
  QCoro::Task<> toggleEnvControl() { return _privacy.toggleEnvControl(); }

 protected:
  // Overrides a hook of the base class, which cannot reach the data and storage topic itself; the
  // work is left to that topic.
  QCoro::Task<> deleteBackupPasswordEntry() override;

 private:
  // Private so that instance() is the way to obtain a store.
  SettingsManager();

  // Each topic receives *this while the store is still under construction. The base part is
  // complete by then, but topics declared further down are not, so a topic's constructor must not
  // use its siblings.
  AppearanceSettingsManager _appearance{*this};
  DataAndStorageSettingsManager _dataAndStorage{*this};
  LocaleSettingsManager _locale{*this};
  MessagingSettingsManager _messaging{*this};
  NotificationsAndSoundsSettingsManager _notificationsAndSounds{*this};
  // Declared last, so it is destroyed first; all topics go before the base part they refer to.
  PrivacySettingsManager _privacy{*this};
};

}  // namespace mervo
