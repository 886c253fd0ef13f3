// The base of every conversation: identity and kind, the last message's summary for the chat
// list, the draft, the pin position, the state flags and the message counters.
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "model/chat_list_rep.h"
#include "model/orvobject.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace mervo {

class ChatMessage;

// The index order matters to the store.
enum class ChatType { system, private_, group };

template <>
struct EnumInfo<ChatType> {
  static constexpr std::string_view typeName = "ChatType";
  static constexpr auto entries = std::to_array<std::pair<ChatType, std::string_view>>({
      {ChatType::system, "system"},
      {ChatType::private_, "private"},
      {ChatType::group, "group"},
  });
};

// The service's own sender: the empty text or the all-zero account GUID.
bool isSystemContactGuid(const QString& guid);

class Chat : public OrvObject {
 public:
  // Counters start at 0, markedAsUnread false and lastModified at the current UTC time.
  Chat(QString guid, bool confirmed, ChatType type);

  ChatType type;
  std::optional<QString> draft;
  std::optional<DateTime> lastMessageDate;
  std::optional<DateTime> lastModified;
  std::shared_ptr<ChatMessage> lastMessage;
  std::optional<qint64> pinPosition;
  bool confirmed;
  bool isReadOnly = false;
  bool isArchived = false;
  std::optional<QByteArray> key;
  std::shared_ptr<ChatListRep> chatListRep;
  bool isDeleted = false;
  // Counts never fall to zero through the decrementing operations: they become null, which
  // readers take as zero.
  std::optional<qint64> unread = 0;
  std::optional<bool> markedAsUnread = false;
  std::optional<qint64> starredMessageCount = 0;
  std::optional<qint64> pinnedMessageCount = 0;
  std::optional<qint64> flaggedMessageCount = 0;

  Json toJson() const override;

  static QString chatTypeToString(ChatType type);
  // Throws std::invalid_argument for nothing or an unknown name.
  static ChatType chatTypeFromString(const std::optional<QString>& name);

  // A negative count is stored as 0; a stored 0 clears markedAsUnread.
  void setUnreadCount(qint64 count);
  bool isUnread() const;

  // Offers a message as the last message: a legacy control message never becomes it; another
  // message replaces it only when strictly newer; the same message always does.
  void setLastMessageInfo(std::shared_ptr<ChatMessage> message);

  qint64 addPinned();
  qint64 addStarred();
  void removePinned();
  void removeStarred();
  void removeFlagged();

  // The stored row, or a copy with the sender's initials when author names are hidden here.
  std::shared_ptr<ChatListRep> getchatListRep() const;

  virtual QString title() const;

 protected:
  // The keys every chat shares, as the private-chat reader reads them (the type excepted).
  void readChatFields(const JsonReader& r);
};

}  // namespace mervo
