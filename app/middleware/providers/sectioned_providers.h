// The list models of the pages outside the conversation stream: a chat's media or documents by
// month, the unread or starred messages of all chats by chat, and a chat's starred messages.
// One instance per page; each follows its messages under its own numbered tag.
#pragma once

#include "functions/date_time.h"
#include "middleware/providers/message_list_model.h"
#include "model/message_info.h"

#include <utility>
#include <vector>

namespace mervo {

class Chat;

enum class SectionedAttachmentType { media, documents };

using MessageEntry = std::pair<QString, MessageInfo>;

// An insertion-ordered list of sections.
template <typename Key>
struct Sections {
  std::vector<std::pair<Key, std::vector<MessageEntry>>> list;

  const std::vector<MessageEntry>* find(const Key& key) const {
    for (const auto& [k, entries] : list) {
      if (k == key) return &entries;
    }
    return nullptr;
  }
  std::vector<MessageEntry>& at(const Key& key) {
    for (auto& [k, entries] : list) {
      if (k == key) return entries;
    }
    return list.emplace_back(key, std::vector<MessageEntry>()).second;
  }
};

class SectionedAttachmentProvider final : public MessageListModel {
 public:
  // Starts the first load.
  SectionedAttachmentProvider(std::shared_ptr<Chat> chat, SectionedAttachmentType type);

  QCoro::Task<> loadMessages() override;
  std::shared_ptr<ChatMessage> messageWithGuid(const QString& guid);
  // The page switches the type, then sets isDirty.
  void setType(SectionedAttachmentType type) { _type = type; }
  SectionedAttachmentType type() const { return _type; }
  bool isLoading() const { return _isLoading; }
  // By month: the first day of the month at 00:00 local time; newest month first.
  const Sections<DateTime>& months() const { return _months; }

 private:
  void providerChanged() override;
  void messageChanged(const QString& key, const CacheObject& object, ItemState state,
                      MemberLastTouched member) override;
  QCoro::Task<> completeLoad(std::shared_ptr<Life> life);
  static QCoro::Task<> loadInBackground(std::weak_ptr<Life> life,
                                        SectionedAttachmentProvider* model, QString guid);

  std::shared_ptr<Chat> _chat;
  SectionedAttachmentType _type;
  Sections<DateTime> _months;
  bool _isLoading = false;
};

class SectionedMessageProvider final : public MessageListModel {
 public:
  // With `starred` the unread flag is ignored. Starts the first load.
  SectionedMessageProvider(bool starred, bool unread);

  QCoro::Task<> loadMessages() override;
  std::shared_ptr<ChatMessage> messageAtIndex(int index, const QString& chatGuid);
  // By chat GUID; the chat with the newest listed message first.
  const Sections<QString>& sections() const { return _sections; }
  bool starred() const { return _starred; }
  bool unread() const { return _unread; }

 private:
  void providerChanged() override;
  void messageChanged(const QString& key, const CacheObject& object, ItemState state,
                      MemberLastTouched member) override;
  QCoro::Task<> completeLoad(std::shared_ptr<Life> life);

  bool _starred;
  bool _unread;
  Sections<QString> _sections;
};

class StarredMessageProvider final : public MessageListModel {
 public:
  // Starts the first load.
  explicit StarredMessageProvider(std::shared_ptr<Chat> chat);

  QCoro::Task<> loadMessages() override;
  // Oldest first.
  const std::vector<std::shared_ptr<ChatMessage>>& messages() const { return _messages; }

 private:
  void providerChanged() override;
  void messageChanged(const QString& key, const CacheObject& object, ItemState state,
                      MemberLastTouched member) override;
  QCoro::Task<> completeLoad(std::shared_ptr<Life> life);

  std::shared_ptr<Chat> _chat;
  std::vector<std::shared_ptr<ChatMessage>> _messages;
};

}  // namespace mervo
