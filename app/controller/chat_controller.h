// The cache of the current account's chats and the one place where chats are created, changed
// and removed: list queries with a search filter, chat and group operations that queue what
// the server or the partner must learn, the group keys for the message codec, and the refresh
// of a group from the server once its copy is older than five minutes.
#pragma once

#include "api/message_codec_services.h"
#include "controller/processor_ports.h"
#include "functions/change_notifier.h"
#include "functions/date_time.h"
#include "middleware/providers/list_model_services.h"

#include <QByteArray>
#include <QHash>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <array>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QWidget;

namespace mervo {

class Chat;
class Group;
class PrivateChat;

class ChatController : public ChangeNotifier, public ChatControllerSource, public CodecChatSource {
 public:
  // Made on first use, which needs the current account's open database; installs itself as the
  // chat source of the message lists and of the codec.
  static ChatController& instance();
  static bool exists();
  // A fresh instance on next use; for tests.
  static void resetForTests();
  ~ChatController() override;

  // Queries, over the map only.
  std::shared_ptr<Chat> chatWithGuid(const QString& guid) const override;
  std::vector<std::shared_ptr<Chat>> filteredChats(bool includePinned = false,
                                                   std::optional<QString> searchFilter = {}) const;
  // In map order; none when no chat is pinned.
  std::optional<std::vector<std::shared_ptr<Chat>>> pinnedChats() const;
  std::vector<std::shared_ptr<Chat>> archivedChats(std::optional<QString> searchFilter = {}) const;
  bool hasArchivedChats() const;
  bool hasGroups() const;
  int numChatsInList() const { return int(_chatList.size()); }
  std::vector<std::shared_ptr<Chat>> chatsForCoupling() const;
  std::optional<QByteArray> groupKeyForGroupGuid(const QString& guid) const override;
  bool isProcessing() const { return _isProcessing; }

  // Counts, from the messages table.
  QCoro::Task<qint64> recalculateTotalUnreadCount(std::optional<QString> chatGuid) override;
  QCoro::Task<bool> hasChatScheduledMessages(std::shared_ptr<Chat> chat) override;
  QCoro::Task<bool> hasChatStarredMessages(std::shared_ptr<Chat> chat) override;

  // Loading. The map is replaced only after both loads; no one is notified.
  QCoro::Task<> refreshChatList();
  bool refreshChatListItem(const QString& guid);

  // Saving and creating.
  bool saveChat(std::shared_ptr<Chat> chat, bool notify = false) override;
  QCoro::Task<std::shared_ptr<PrivateChat>> addNewPrivateChat(QString contactGuid,
                                                              bool confirmed = false);
  QCoro::Task<NewPrivateChat> addNewPrivateChatForIncomingMessage(QString contactGuid,
                                                                  bool viaCoupling);
  QCoro::Task<std::shared_ptr<Chat>> createSystemChat(QString guid);
  QCoro::Task<bool> addNewGroupChat(std::shared_ptr<Group> group,
                                    std::optional<QString> invitationMessage);

  // Chat state.
  QCoro::Task<> confirmChat(std::shared_ptr<Chat> chat);
  QCoro::Task<> archiveChat(std::shared_ptr<Chat> chat);
  QCoro::Task<> unarchiveChat(std::shared_ptr<Chat> chat);
  QCoro::Task<bool> pinChat(std::shared_ptr<Chat> chat);
  QCoro::Task<bool> unpinChat(std::shared_ptr<Chat> chat);
  QCoro::Task<> markChatRead(std::shared_ptr<Chat> chat);
  QCoro::Task<> markChatUnread(std::shared_ptr<Chat> chat);
  QCoro::Task<> emptyChat(std::shared_ptr<Chat> chat);

  // Removing.
  QCoro::Task<> deleteChat(std::shared_ptr<Chat> chat, bool localOnly = false);
  QCoro::Task<> rejectChat(std::shared_ptr<Chat> chat);

  // Groups.
  QCoro::Task<> muteGroup(QString groupGuid, bool permanent,
                          std::optional<DateTime> muteEnd = std::nullopt);
  QCoro::Task<> unmuteGroup(QString groupGuid);
  QCoro::Task<bool> updateGroupInfo(std::shared_ptr<Group> group);
  QCoro::Task<> addGroupMembers(std::shared_ptr<Group> group, QStringList memberGuids,
                                std::optional<QString> invitationMessage);
  QCoro::Task<> removeGroupMembers(std::shared_ptr<Group> group, QStringList memberGuids);
  QCoro::Task<> addGroupAdmins(std::shared_ptr<Group> group, QStringList memberGuids);
  QCoro::Task<> removeGroupAdmins(std::shared_ptr<Group> group, QStringList memberGuids);
  QCoro::Task<> leaveGroup(std::shared_ptr<Group> group);
  QCoro::Task<> deleteGroup(std::shared_ptr<Group> group);
  QCoro::Task<std::shared_ptr<Group>> updateGroupInfoFromServer(std::shared_ptr<Group> group);
  QCoro::Task<std::shared_ptr<Group>> refreshGroupInfoFromServerIfNeeded(QString chatGuid);

  // The chat with its decrypted attachments as a zip archive in the cache directory; the
  // archive's path, or nothing when nothing was exported or the zip failed (chat_export.cpp).
  QCoro::Task<std::optional<QString>> exportChat(std::shared_ptr<Chat> chat);
  // The new-chat dialog of the chats tab's "add" action (new_chat_flow.h).
  static QCoro::Task<> newChat(QWidget* context);

 private:
  ChatController();

  void _initialize();
  void _notifyListeners(const QString& reason);
  bool _groupNeedsUpdate(const Group& group) const;
  bool matches(const Chat& chat, const QString& upperFilter) const;
  // `text` upper-cased, kept per chat and slot while the text stays the same.
  QString upperCased(const QString& guid, int slot, const QString& text) const;
  void put(const std::shared_ptr<Chat>& chat);
  void remove(const QString& guid);

  // Insertion-ordered: the order of every list the queries give.
  std::list<std::shared_ptr<Chat>> _order;
  // By guid, looked up only: a start puts its thousand chats here one by one.
  std::unordered_map<QString, std::list<std::shared_ptr<Chat>>::iterator> _chatList;
  bool _isProcessing = false;
  bool _reloading = false;
  // Chats put while a reload reads the table: newer than the rows it reads.
  std::vector<std::shared_ptr<Chat>> _putWhileReloading;
  bool _subscribed = false;
  ChangeSubscription _chatsListener;
  ChangeSubscription _messagesListener;
  ChangeSubscription _filesListener;
  struct UpperText {
    QString text;
    QString upper;
  };
  // Per chat GUID: its title and its list preview, as the filter last upper-cased them.
  mutable QHash<QString, std::array<UpperText, 2>> _upperTexts;
};

}  // namespace mervo
