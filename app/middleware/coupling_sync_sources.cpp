// The sync data writer's view of the running client: the chat cache's chats, the messages
// table, the contact cache and the live settings.
#include "middleware/coupling_functions.h"

#include "controller/chat_controller.h"
#include "database/providers/messages_db_provider.h"
#include "middleware/settings/settings_manager.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "model/group.h"
#include "model/message_info.h"
#include "model/message_recipient.h"

namespace mervo {

namespace {

// Presents a message to the sync writer and shares ownership of it. The getters read the message
// at the time of the call, so a change made after construction shows up. The pointer is
// dereferenced unchecked and must not be null, which loadMessage below ensures before it wraps a
// message.
class ChatMessageSource final : public CouplingMessageSource {
 public:
  explicit ChatMessageSource(std::shared_ptr<ChatMessage> message) : _message(std::move(message)) {}

  QString guid() const override { return _message->guid(); }
  std::optional<DateTime> sendDate() const override { return _message->sendDate; }
  bool isFromMe() const override { return _message->isFromMe(); }
  std::optional<DateTime> downloadDate() const override { return _message->downloadDate; }
  std::optional<DateTime> readDate() const override { return _message->readDate; }
  // Nothing is returned for a missing list and for an empty one alike. Null entries are dropped
  // after that check: a list of [a, null, b] gives two objects, while a list holding just one null
  // gives an engaged but empty vector.
  std::optional<std::vector<Json>> recipientsJson() const override {
    if (!_message->messageRecipients || _message->messageRecipients->empty()) return std::nullopt;
    std::vector<Json> recipients;
    for (const auto& recipient : *_message->messageRecipients) {
      if (recipient) recipients.push_back(recipient->toJson());
    }
    return recipients;
  }

 private:
  std::shared_ptr<ChatMessage> _message;
};

// Live view of a chat, with the same non-null rule as the message adapter; chats() drops null
// entries before wrapping.
class ChatSource final : public CouplingChatSource {
 public:
  explicit ChatSource(std::shared_ptr<Chat> chat) : _chat(std::move(chat)) {}

  QString guid() const override { return _chat->guid(); }
  // A system chat leaves the switch by break and becomes Kind::other. Having no default label lets
  // a compiler warn when ChatType gains an enumerator that is not handled here.
  Kind kind() const override {
    switch (_chat->type) {
      case ChatType::group:
        return Kind::group;
      case ChatType::private_:
        return Kind::privateChat;
      case ChatType::system:
        break;
    }
    return Kind::other;
  }
  bool confirmed() const override { return _chat->confirmed; }
  bool isReadOnly() const override { return _chat->isReadOnly; }
  bool isArchived() const override { return _chat->isArchived; }
  std::optional<qint64> pinPosition() const override { return _chat->pinPosition; }
  // The cast, not kind(), decides whether there is anything to copy: a chat that is no Group gives
  // the fields as default-constructed.
  CouplingGroupFields groupFields() const override {
    CouplingGroupFields fields;
    const auto group = std::dynamic_pointer_cast<Group>(_chat);
    if (!group) return fields;
    fields.name = group->name;
    fields.owner = group->ownerGuid;
    fields.type = Group::legacyGroupType(group->groupType);
    fields.aesKey = group->key;
    fields.iv = group->iv;
    fields.admins = group->administrators;
    fields.members = group->members;
    fields.writers = group->writers;
    fields.writeRight = enumName(group->writeRight);
    fields.memberVisibility = enumName(group->memberVisibility);
    fields.adminVisibility = enumName(group->adminVisibility);
    fields.ownerVisibility = enumName(group->ownerVisibility);
    fields.writerVisibility = enumName(group->writerVisibility);
    fields.dateInvited = group->invited;
    fields.confirmed = group->confirmed;
    if (group->groupSettings) fields.groupSettings = group->groupSettings->toJson();
    return fields;
  }

 private:
  std::shared_ptr<Chat> _chat;
};

class MessagesTableStore final : public CouplingMessageStore {
 public:
  QCoro::Task<std::vector<std::pair<QString, DateTime>>> loadMessageInfoForChat(
      QString chatGuid) override {
    // The query is a local of the coroutine, so it stays alive while the load is suspended. An
    // exception from the provider is not caught here and reaches whoever awaits this task.
    MessagesDbProvider::InfoQuery query;
    query.chatGuid = chatGuid;
    // Descending order is requested here, and the loop below keeps the order in which the rows
    // arrive.
    query.sortAsc = false;
    auto loading = MessagesDbProvider::instance().loadMessageInfoForChat(query);
    const std::vector<MessagesDbProvider::MessageInfoEntry> rows = co_await std::move(loading);
    std::vector<std::pair<QString, DateTime>> infos;
    infos.reserve(rows.size());
    for (const auto& [guid, info] : rows) infos.emplace_back(guid, info.sendDate);
    co_return infos;
  }

  QCoro::Task<std::shared_ptr<CouplingMessageSource>> loadMessage(QString guid) override {
    auto loading = MessagesDbProvider::instance().loadMessage(guid);
    const std::shared_ptr<ChatMessage> message = co_await std::move(loading);
    // A missing message becomes a null source, because a ChatMessageSource around null would crash
    // in its getters.
    if (!message) co_return std::shared_ptr<CouplingMessageSource>();
    co_return std::make_shared<ChatMessageSource>(message);
  }
};

// Holds no state: its methods ask the running client anew at each call, so two calls can differ
// when the client changed in between.
class RunningClientSources final : public CouplingSyncSources {
 public:
  std::vector<std::shared_ptr<const CouplingChatSource>> chats() override {
    std::vector<std::shared_ptr<const CouplingChatSource>> sources;
    for (const auto& chat : ChatController::instance().chatsForCoupling()) {
      if (chat) sources.push_back(std::make_shared<ChatSource>(chat));
    }
    return sources;
  }
  std::shared_ptr<CouplingMessageStore> messageStore() override {
    return std::make_shared<MessagesTableStore>();
  }
  std::optional<std::vector<CouplingContact>> contacts() override {
    return CouplingContact::couplingContacts();
  }
  Json settings() override { return SettingsManager::instance().settings().toJson(); }
};

}  // namespace

std::shared_ptr<CouplingSyncSources> makeDefaultCouplingSyncSources() {
  return std::make_shared<RunningClientSources>();
}

}  // namespace mervo
