// The media viewer's list: the image and video messages of one chat, oldest first.
#pragma once

#include "middleware/providers/message_list_model.h"

#include <vector>

namespace mervo {

class Chat;

class FileMessageProvider final : public MessageListModel {
 public:
  static FileMessageProvider& instance();
  // Tests make their own.
  FileMessageProvider();
  ~FileMessageProvider() override;

  void setChat(std::shared_ptr<Chat> chat);
  QCoro::Task<> loadMessages() override;
  std::shared_ptr<ChatMessage> messageAtIndex(int index, bool withState = true);
  int indexOfMessageGuid(const QString& guid);
  void prefetch(int index);

  bool isLoading() const { return _isLoading; }
  int count() const { return int(_messageGuids.size()); }
  const std::vector<QString>& messageGuids() const { return _messageGuids; }

 private:
  void reset();
  void filesChanged();
  void messageChanged(const QString& key, const CacheObject& object, ItemState state,
                      MemberLastTouched member) override;
  QCoro::Task<> completeLoad(std::shared_ptr<Life> life, std::shared_ptr<Chat> chat);

  std::shared_ptr<Chat> _chat;
  std::vector<QString> _messageGuids;
  QStringList _listenedFiles;
  bool _isLoading = false;
  ListenerId _filesListener = 0;
};

}  // namespace mervo
