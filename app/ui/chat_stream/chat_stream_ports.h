// What the chat stream asks of the engine, the managers, the services and the state holders:
// one small interface per owner, the real ones over the singletons, fakes in tests.
#pragma once

#include "functions/date_time.h"
#include "model/contact.h"
#include "model/group_settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

class ChangeNotifier;
class Chat;
class ChatMessage;
class Contact;

// ChatController.
class ChatStreamChats {
 public:
  virtual ~ChatStreamChats() = default;
  virtual ChangeNotifier* notifier() = 0;
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) = 0;
  virtual QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> confirmChat(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> rejectChat(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> muteGroup(QString guid, bool permanent, std::optional<DateTime> end) = 0;
  virtual QCoro::Task<> unmuteGroup(QString guid) = 0;
};

// ContactManager.
class ChatStreamContacts {
 public:
  virtual ~ChatStreamContacts() = default;
  virtual QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) = 0;
  virtual QCoro::Task<> muteUser(QString guid, bool permanent, std::optional<DateTime> end) = 0;
  virtual QCoro::Task<> unmuteUser(QString guid) = 0;
  virtual QCoro::Task<> blockUser(QString guid) = 0;
  virtual QCoro::Task<> unblockUser(QString guid) = 0;
  virtual QCoro::Task<OnlineStatus> refreshOnlineStateFromServer(QString guid) = 0;
};

// MessageManager.
class ChatStreamMessages {
 public:
  virtual ~ChatStreamMessages() = default;
  // None when the message no longer exists.
  virtual QCoro::Task<std::shared_ptr<ChatMessage>> getMessageWithGuid(QString guid) = 0;
};

// UserStatusService and GroupService.
class ChatStreamServers {
 public:
  virtual ~ChatStreamServers() = default;
  virtual QCoro::Task<> setIsWriting(QString chatGuid) = 0;
  virtual QCoro::Task<> resetIsWriting(QString chatGuid) = 0;
  virtual QCoro::Task<bool> declineInvitation(QString groupGuid) = 0;
};

// SettingsManager's per-chat getters.
class ChatStreamSettings {
 public:
  virtual ~ChatStreamSettings() = default;
  virtual bool shouldShowTypingIndicators(const Chat& chat) const = 0;
  virtual bool shouldShowOnlineStatus(const Chat& chat) const = 0;
  virtual bool sendSelfDestructingOnly(const Chat& chat) const = 0;
  virtual int selfDestructTtl(const Chat& chat) const = 0;
  virtual bool prohibitForwarding(const Chat& chat) const = 0;
  virtual bool prohibitCopying(const Chat& chat) const = 0;
  virtual bool prohibitSharing(const Chat& chat) const = 0;
  virtual BackgroundImageType backgroundImageType(const Chat& chat) const = 0;
  virtual bool blurBackgroundImage(const Chat& chat) const = 0;
  virtual bool darkenBackgroundImage(const Chat& chat) const = 0;
  virtual bool shouldShowPinnedMessages(const Chat& chat) const = 0;
  virtual void toggleShouldShowPinnedMessages(const Chat& chat) = 0;
  virtual bool hideInitialMessage() const = 0;
  virtual bool hideGroupInvitationMessage() const = 0;
};

// AccountManager's current account, ApplicationState, DeviceState and the configuration.
class ChatStreamStates {
 public:
  virtual ~ChatStreamStates() = default;
  virtual std::optional<QString> currentAccountGuid() const = 0;
  virtual bool online() const = 0;
  virtual bool performingAvc() const = 0;
  virtual bool callsEnabled() const = 0;
  virtual bool appIsInForeground() const = 0;
  virtual bool appIsPaused() const = 0;
  // ApplicationState and DeviceState, whose changes the title follows.
  virtual ChangeNotifier* applicationNotifier() = 0;
  virtual ChangeNotifier* deviceNotifier() = 0;
};

struct ChatStreamServices {
  std::shared_ptr<ChatStreamChats> chats;
  std::shared_ptr<ChatStreamContacts> contacts;
  std::shared_ptr<ChatStreamServers> servers;
  std::shared_ptr<ChatStreamSettings> settings;
  std::shared_ptr<ChatStreamStates> states;
  std::shared_ptr<ChatStreamMessages> messages;

  // The singletons; what tests install instead (nothing installed: the real ones).
  static ChatStreamServices current();
  static void install(std::optional<ChatStreamServices> services);
};

}  // namespace mervo
