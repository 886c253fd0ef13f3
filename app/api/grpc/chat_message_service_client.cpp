#include "api/grpc/chat_message_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/chat_message_service.grpc.pb.h"

namespace mervo {

namespace {
using Service = pb::ChatMessageService;
using Async = class Service::Stub::async;
}  // namespace

ChatMessageServiceClient::ChatMessageServiceClient(GrpcChannel& channel,
                                                   GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<Service::Stub>(Service::NewStub(channelPtr)));
  }
}

QCoro::Task<GrpcResult<pb::NewMessagesResponse>> ChatMessageServiceClient::getNewMessages(
    pb::Empty request, GrpcCallHook hook) const {
  return unary<Service>(&Async::GetNewMessages, "GetNewMessages", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::ConfirmMessageDownloadedResponse>>
ChatMessageServiceClient::confirmMessageDownloaded(pb::ConfirmMessageDownloadedRequest request,
                                                   GrpcCallHook hook) const {
  return unary<Service>(&Async::ConfirmMessageDownloaded, "ConfirmMessageDownloaded",
                        std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::SendMessageResponse>> ChatMessageServiceClient::sendMessage(
    pb::SendMessageRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::SendMessage, "SendMessage", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::MarkMessagesReadResponse>> ChatMessageServiceClient::markMessagesRead(
    pb::MarkMessagesReadRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::MarkMessagesRead, "MarkMessagesRead", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::MarkMessagesReadResponse>>
ChatMessageServiceClient::markMessagesReadWithoutReadReceipt(
    pb::MarkMessagesReadWithoutRRRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::MarkMessagesReadWithoutReadReceipt,
                        "MarkMessagesReadWithoutReadReceipt", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::GetMessageResponse>> ChatMessageServiceClient::getMessage(
    pb::GetMessageRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::GetMessage, "GetMessage", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::RemoveScheduledMessagesResponse>>
ChatMessageServiceClient::removeScheduledMessages(pb::RemoveScheduledMessagesRequest request,
                                                  GrpcCallHook hook) const {
  return unary<Service>(&Async::RemoveScheduledMessages, "RemoveScheduledMessages",
                        std::move(request), hook);
}

}  // namespace mervo
