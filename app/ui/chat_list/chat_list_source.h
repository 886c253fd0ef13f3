// What the chat list asks of the engine: the chat controller's lists and reloads, the incoming
// queue runner's and the contact manager's notifications, the contact map and the two per-chat
// privacy settings. The screens use the engine's; tests install their own.
#pragma once

#include "functions/change_notifier.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;
class Contact;

class ChatListSource {
 public:
  // Removes the listener it was returned for.
  using Removal = std::function<void()>;

  virtual ~ChatListSource();

  virtual std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString> filter) const = 0;
  virtual std::optional<std::vector<std::shared_ptr<Chat>>> pinnedChats() const = 0;
  virtual int numChatsInList() const = 0;
  virtual bool refreshChatListItem(const QString& guid) = 0;
  virtual QCoro::Task<> refreshChatList() = 0;
  virtual QCoro::Task<> refreshContactsMemoryMap() = 0;
  virtual QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> markChatUnread(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> pinChat(std::shared_ptr<Chat> chat) = 0;
  virtual QCoro::Task<> unpinChat(std::shared_ptr<Chat> chat) = 0;
  virtual void saveChat(std::shared_ptr<Chat> chat) = 0;
  virtual std::optional<QString> currentAccountGuid() const = 0;

  virtual Removal addIncomingListener(std::function<void()> listener) = 0;
  virtual Removal addChatControllerListener(std::function<void()> listener) = 0;
  virtual Removal addContactsListener(std::function<void()> listener) = 0;

  virtual std::shared_ptr<Contact> contact(const QString& guid) const = 0;
  virtual bool showAvatarInChat(const Chat& chat) const = 0;
  virtual bool showAuthorNameInChat(const Chat& chat) const = 0;

  // A row's store registrations, one per tag and GUID; once `guard` is gone the callback is
  // never called again.
  virtual void addChatItemListener(QString tag, QString guid, std::weak_ptr<const void> guard,
                                   std::function<void(QString guid)> listener) = 0;
  virtual void removeChatItemListener(const QString& tag, const QString& guid) = 0;
  virtual void addContactItemListener(QString tag, QString guid, std::weak_ptr<const void> guard,
                                      std::function<void(QString guid)> listener) = 0;
  virtual void removeContactItemListener(const QString& tag, const QString& guid) = 0;
  // Reads the contacts of rows about to listen to them in one go; nothing by default.
  virtual void preloadContactItems(const QStringList& guids) { Q_UNUSED(guids); }
  // Gathers the contacts of the rows built in this turn, read in one go right after the build
  // and before the rows' listeners, which would otherwise read each contact on its own.
  void preloadContactItemSoon(const QString& guid);
  // The cached chat; without one a background load starts and the answer is null.
  virtual std::shared_ptr<Chat> cachedChat(const QString& guid) = 0;
  // The open conversation's message list, and whether it has loaded and is not marked dirty.
  virtual Removal addOpenConversationListener(std::function<void()> listener) = 0;
  virtual bool openConversationSettled() const = 0;
  virtual bool openConversationLoaded() const = 0;

  // Asks for the notification permission when it is not granted yet.
  virtual void queryNotificationPermission() = 0;
  // Handles files shared to the application that are still waiting.
  virtual void checkForIncomingShares() = 0;
  // The list opens: the bottom bar shows the chats, and the message services start.
  virtual void selectChatsTab() = 0;
  virtual void startBackendMessageServices() = 0;
  // Loads the chat's last message into its list representation.
  virtual QCoro::Task<> forceLastMessageInfo(std::shared_ptr<Chat> chat) = 0;

  // The engine's unless a test installed another (not owned).
  static ChatListSource& instance();
  static void install(ChatListSource* source);

 private:
  std::weak_ptr<QStringList> _contactsToPreload;
  std::shared_ptr<bool> _life = std::make_shared<bool>(true);
};

// The load of the current account's chats that the start ran ahead of the home, when the account
// opened. The engine's source joins it: its first reload waits for it while it runs, or finds
// its result ready, instead of loading again. The application installs it.
class ChatListLoadsAhead {
 public:
  virtual ~ChatListLoadsAhead();
  // True when the load of `account`'s chats ran ahead and this is the list's first reload
  // since; it has ended well when this returns. False: the caller loads.
  virtual QCoro::Task<bool> joinChats(QString account) = 0;

  // None unless the application installed one (not owned).
  static ChatListLoadsAhead* installed();
  static void install(ChatListLoadsAhead* loads);
};

// Over ChatController, IncomingController, ContactManager and SettingsManager.
class EngineChatListSource final : public ChatListSource {
 public:
  std::vector<std::shared_ptr<Chat>> filteredChats(std::optional<QString> filter) const override;
  std::optional<std::vector<std::shared_ptr<Chat>>> pinnedChats() const override;
  int numChatsInList() const override;
  bool refreshChatListItem(const QString& guid) override;
  QCoro::Task<> refreshChatList() override;
  QCoro::Task<> refreshContactsMemoryMap() override;
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat) override;
  QCoro::Task<> markChatUnread(std::shared_ptr<Chat> chat) override;
  QCoro::Task<> pinChat(std::shared_ptr<Chat> chat) override;
  QCoro::Task<> unpinChat(std::shared_ptr<Chat> chat) override;
  void saveChat(std::shared_ptr<Chat> chat) override;
  std::optional<QString> currentAccountGuid() const override;
  Removal addIncomingListener(std::function<void()> listener) override;
  Removal addChatControllerListener(std::function<void()> listener) override;
  Removal addContactsListener(std::function<void()> listener) override;
  std::shared_ptr<Contact> contact(const QString& guid) const override;
  bool showAvatarInChat(const Chat& chat) const override;
  bool showAuthorNameInChat(const Chat& chat) const override;
  void addChatItemListener(QString tag, QString guid, std::weak_ptr<const void> guard,
                           std::function<void(QString guid)> listener) override;
  void removeChatItemListener(const QString& tag, const QString& guid) override;
  void addContactItemListener(QString tag, QString guid, std::weak_ptr<const void> guard,
                              std::function<void(QString guid)> listener) override;
  void removeContactItemListener(const QString& tag, const QString& guid) override;
  void preloadContactItems(const QStringList& guids) override;
  std::shared_ptr<Chat> cachedChat(const QString& guid) override;
  Removal addOpenConversationListener(std::function<void()> listener) override;
  bool openConversationSettled() const override;
  bool openConversationLoaded() const override;
  void queryNotificationPermission() override;
  void checkForIncomingShares() override;
  void selectChatsTab() override;
  void startBackendMessageServices() override;
  QCoro::Task<> forceLastMessageInfo(std::shared_ptr<Chat> chat) override;
};

}  // namespace mervo
