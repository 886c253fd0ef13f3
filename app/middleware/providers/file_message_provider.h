// The media viewer's list: the image and video messages of one chat, oldest first.
#pragma once

#include "middleware/providers/message_list_model.h"

#include <vector>

namespace mervo {

class Chat;

class FileMessageProvider final : public SingleChatListModel {
 public:
  static FileMessageProvider& instance();
  // Tests make their own.
  FileMessageProvider();
  ~FileMessageProvider() override;

  std::shared_ptr<ChatMessage> messageAtIndex(int index, bool withState = true);
  int indexOfMessageGuid(const QString& guid);
  void prefetch(int index);

  int count() const { return int(_messageGuids.size()); }
  const std::vector<QString>& messageGuids() const { return _messageGuids; }

 private:
  void reset() override;
  void filesChanged();
  void messageChanged(const QString& key, const CacheObject& object, ItemState state,
                      MemberLastTouched member) override;
  QCoro::Task<> completeLoad(std::shared_ptr<Life> life, std::shared_ptr<Chat> chat) override;

  std::vector<QString> _messageGuids;
  QStringList _listenedFiles;
  ChangeSubscription _filesListener;
};

}  // namespace mervo
