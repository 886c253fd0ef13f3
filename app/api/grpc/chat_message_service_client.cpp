/*
 * Sends the chat message procedures as unary gRPC calls, with one request and one answer each,
 * fetching new messages included: nothing here is a stream that pushes messages. The constructor
 * gives the base a stub for the channel, and the methods hand unary a pointer to the generated
 * callback method, the procedure's name, the request and the caller's hook. No state is kept
 * between calls in this class, so any order among fetching, confirming and marking is up to the
 * caller.
 */
#include "api/grpc/chat_message_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/chat_message_service.grpc.pb.h"

namespace mervo {

namespace {
using ChatMessageServiceRpc = pb::ChatMessageService;
using ChatMessageServiceAsync = class ChatMessageServiceRpc::Stub::async;
}  // namespace

ChatMessageServiceClient::ChatMessageServiceClient(GrpcChannel& channel,
                                                   GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // Skipped for a null channel, which leaves the stub unset. Otherwise the shared_ptr takes
  // ownership from the unique_ptr that NewStub returns.
  if (auto channelPtr = grpcChannel()) {
    setStub(
        std::shared_ptr<ChatMessageServiceRpc::Stub>(ChatMessageServiceRpc::NewStub(channelPtr)));
  }
}

ChatMessageServiceClient::~ChatMessageServiceClient() = default;

// One call gives one NewMessagesResponse; a caller that wants later messages has to call again.
QCoro::Task<GrpcResult<pb::NewMessagesResponse>> ChatMessageServiceClient::getNewMessages(
    pb::Empty request, GrpcCallHook hook) const {
  return unary<ChatMessageServiceRpc>(&ChatMessageServiceAsync::GetNewMessages, "GetNewMessages",
                                      std::move(request), hook);
}

// Not tied to getNewMessages in any way here: fetching does not confirm, so the caller makes this
// call itself.
QCoro::Task<GrpcResult<pb::ConfirmMessageDownloadedResponse>>
ChatMessageServiceClient::confirmMessageDownloaded(pb::ConfirmMessageDownloadedRequest request,
                                                   GrpcCallHook hook) const {
  return unary<ChatMessageServiceRpc>(&ChatMessageServiceAsync::ConfirmMessageDownloaded,
                                      "ConfirmMessageDownloaded", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::SendMessageResponse>> ChatMessageServiceClient::sendMessage(
    pb::SendMessageRequest request, GrpcCallHook hook) const {
  return unary<ChatMessageServiceRpc>(&ChatMessageServiceAsync::SendMessage, "SendMessage",
                                      std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::MarkMessagesReadResponse>> ChatMessageServiceClient::markMessagesRead(
    pb::MarkMessagesReadRequest request, GrpcCallHook hook) const {
  return unary<ChatMessageServiceRpc>(&ChatMessageServiceAsync::MarkMessagesRead,
                                      "MarkMessagesRead", std::move(request), hook);
}

// Shares its response type with markMessagesRead but has its own request type, so the compiler
// rejects a request meant for the other procedure.
QCoro::Task<GrpcResult<pb::MarkMessagesReadResponse>>
ChatMessageServiceClient::markMessagesReadWithoutReadReceipt(
    pb::MarkMessagesReadWithoutRRRequest request, GrpcCallHook hook) const {
  return unary<ChatMessageServiceRpc>(&ChatMessageServiceAsync::MarkMessagesReadWithoutReadReceipt,
                                      "MarkMessagesReadWithoutReadReceipt", std::move(request),
                                      hook);
}

QCoro::Task<GrpcResult<pb::GetMessageResponse>> ChatMessageServiceClient::getMessage(
    pb::GetMessageRequest request, GrpcCallHook hook) const {
  return unary<ChatMessageServiceRpc>(&ChatMessageServiceAsync::GetMessage, "GetMessage",
                                      std::move(request), hook);
}

// The method pointer and the name string are separate arguments, and the compiler does not compare
// them; change both together.
QCoro::Task<GrpcResult<pb::RemoveScheduledMessagesResponse>>
ChatMessageServiceClient::removeScheduledMessages(pb::RemoveScheduledMessagesRequest request,
                                                  GrpcCallHook hook) const {
  return unary<ChatMessageServiceRpc>(&ChatMessageServiceAsync::RemoveScheduledMessages,
                                      "RemoveScheduledMessages", std::move(request), hook);
}

}  // namespace mervo
