#include "api/grpc/attachment_service_client.h"

#include "api/grpc/grpc_streams_impl.h"
#include "net/mervo/pb/attachment_service.grpc.pb.h"

namespace mervo {

namespace {
using Service = pb::AttachmentService;
using Async = class Service::Stub::async;
}  // namespace

template class GrpcClientStream<pb::UploadAttachmentRequest, pb::UploadAttachmentResponse>;
template class GrpcServerStream<pb::DownloadAttachmentResponse>;

AttachmentServiceClient::AttachmentServiceClient(GrpcChannel& channel,
                                                 GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<Service::Stub>(Service::NewStub(channelPtr)));
  }
}

GrpcClientStream<pb::UploadAttachmentRequest, pb::UploadAttachmentResponse>
AttachmentServiceClient::uploadAttachment(GrpcCallHook hook) const {
  return clientStream<Service>(&Async::UploadAttachment, "UploadAttachment", hook);
}

GrpcServerStream<pb::DownloadAttachmentResponse> AttachmentServiceClient::downloadAttachment(
    pb::DownloadAttachmentRequest request, GrpcCallHook hook) const {
  return serverStream<Service>(&Async::DownloadAttachment, "DownloadAttachment", std::move(request),
                               hook);
}

}  // namespace mervo
