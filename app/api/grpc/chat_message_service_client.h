// Client of net.mervo.pb.ChatMessageService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/chat_message_service.pb.h"

namespace mervo {

class ChatMessageServiceClient : public GrpcClient {
 public:
  // Explicit, since the default for interceptors would otherwise let a channel convert into a
  // client unnoticed.
  explicit ChatMessageServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~ChatMessageServiceClient() override;

  // Const like the other operations, so it can be called through a const client. The hook is given
  // per call and defaults to an empty one.
  virtual QCoro::Task<GrpcResult<pb::NewMessagesResponse>> getNewMessages(
      pb::Empty request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::ConfirmMessageDownloadedResponse>> confirmMessageDownloaded(
      pb::ConfirmMessageDownloadedRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::SendMessageResponse>> sendMessage(
      pb::SendMessageRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::MarkMessagesReadResponse>> markMessagesRead(
      pb::MarkMessagesReadRequest request, GrpcCallHook hook = {}) const;
  // The only operation here whose response type is named after another procedure: callers handle
  // its answer just as they do that of markMessagesRead, and only the request differs.
  virtual QCoro::Task<GrpcResult<pb::MarkMessagesReadResponse>> markMessagesReadWithoutReadReceipt(
      pb::MarkMessagesReadWithoutRRRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::GetMessageResponse>> getMessage(pb::GetMessageRequest request,
                                                                     GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::RemoveScheduledMessagesResponse>> removeScheduledMessages(
      pb::RemoveScheduledMessagesRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
