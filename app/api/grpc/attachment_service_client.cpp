/*
 * Opens the streaming calls of the attachment service: the upload sends many messages and gets one
 * answer, the download sends one request and reads many. Both return a stream object instead of a
 * task, and the caller carries the transfer on through it.
 */
#include "api/grpc/attachment_service_client.h"

#include "api/grpc/grpc_streams_impl.h"
#include "net/mervo/pb/attachment_service.grpc.pb.h"

namespace mervo {

namespace {
using AttachmentServiceRpc = pb::AttachmentService;
using AttachmentServiceAsync = class AttachmentServiceRpc::Stub::async;
}  // namespace

AttachmentServiceClient::AttachmentServiceClient(GrpcChannel& channel,
                                                 GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<AttachmentServiceRpc::Stub>(AttachmentServiceRpc::NewStub(channelPtr)));
  }
}

AttachmentServiceClient::~AttachmentServiceClient() = default;

// Takes no request, since the upload messages go through the returned stream.
GrpcClientStream<pb::UploadAttachmentRequest, pb::UploadAttachmentResponse>
AttachmentServiceClient::uploadAttachment(GrpcCallHook hook) const {
  return clientStream<AttachmentServiceRpc>(&AttachmentServiceAsync::UploadAttachment,
                                            "UploadAttachment", hook);
}

// The single request is moved in here, so only responses come through the stream.
GrpcServerStream<pb::DownloadAttachmentResponse> AttachmentServiceClient::downloadAttachment(
    pb::DownloadAttachmentRequest request, GrpcCallHook hook) const {
  return serverStream<AttachmentServiceRpc>(&AttachmentServiceAsync::DownloadAttachment,
                                            "DownloadAttachment", std::move(request), hook);
}

}  // namespace mervo
