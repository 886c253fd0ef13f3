// Applies one decoded control message (receipts, profile, chat, group, device and configuration
// events) to the local state. An event that cannot be applied yet is deferred: written back to
// the incoming table with a raised retry count.
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class ChatMessage;
class Group;

class ControlMessageProcessor {
 public:
  // True when applied or nothing is needed; false when deferred (or not applicable).
  static QCoro::Task<bool> processNewControlMessage(std::shared_ptr<ChatMessage> message);

  static QCoro::Task<> _deferControlMessage(std::shared_ptr<ChatMessage> message);
  static QCoro::Task<> _deferBatchControlMessage(std::shared_ptr<ChatMessage> message,
                                                 QStringList failedGuids);
  static QCoro::Task<> _groupNeedsRefresh(std::shared_ptr<Group> group);
};

}  // namespace mervo
