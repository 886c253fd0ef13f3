/*
 * Hands sends, read marks, scheduled removals and fetches to MessageService, which is looked up
 * again on each call. Callers reach this through a single process-wide slot that holds either a
 * test's transport or the default one, built on demand.
 */
#include "controller/message_transport.h"

#include "net/mervo/pb/chat_message.pb.h"

namespace mervo {
namespace {

class ServiceTransport final : public MessageTransport {
 public:
  QCoro::Task<std::optional<SendMessageInfo>> sendChatMessage(
      std::shared_ptr<OutgoingMessage> record) override {
    auto info = co_await MessageService::instance().sendChatMessage(std::move(record));
    co_return info;
  }
  QCoro::Task<bool> markMessagesAsRead(QStringList guids) override {
    const bool marked = co_await MessageService::instance().markMessagesAsRead(std::move(guids));
    co_return marked;
  }
  QCoro::Task<bool> markMessagesAsReadWithoutReadReceipt(QStringList guids) override {
    const bool marked =
        co_await MessageService::instance().markMessagesAsReadWithoutReadReceipt(std::move(guids));
    co_return marked;
  }
  QCoro::Task<bool> deleteScheduledMessages(QStringList guids) override {
    const bool removed =
        co_await MessageService::instance().deleteScheduledMessages(std::move(guids));
    co_return removed;
  }
  QCoro::Task<std::optional<std::vector<net::mervo::pb::ChatMessage>>> retrieveMessagesWithGuids(
      QStringList guids) override {
    auto messages = co_await MessageService::instance().retrieveMessagesWithGuids(std::move(guids));
    co_return messages;
  }
};

// Returned by reference so that instance() and setInstanceForTests() work on the same pointer; as
// a function-local static it exists from its first use, whatever the start-up order.
std::shared_ptr<MessageTransport>& messageTransportInstalled() {
  static std::shared_ptr<MessageTransport> transport;
  return transport;
}

}  // namespace

MessageTransport& MessageTransport::instance() {
  auto& transport = messageTransportInstalled();
  // Also runs after a reset to null, so the next caller gets a new ServiceTransport.
  if (!transport) transport = std::make_shared<ServiceTransport>();
  return *transport;
}

void MessageTransport::setInstanceForTests(std::shared_ptr<MessageTransport> transport) {
  // Drops the slot's share of the previous transport; a reference taken from instance() earlier
  // must not be used afterwards unless something else still owns that transport.
  messageTransportInstalled() = std::move(transport);
}

}  // namespace mervo
