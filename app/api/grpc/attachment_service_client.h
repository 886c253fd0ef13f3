// Client of net.mervo.pb.AttachmentService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/attachment_service.pb.h"

namespace mervo {

class AttachmentServiceClient : public GrpcClient {
 public:
  // A missing interceptors argument means an empty set; explicit rules out an implicit conversion
  // from a channel.
  explicit AttachmentServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~AttachmentServiceClient() override;

  // Neither operation is a coroutine task, so the returned stream is used directly and not awaited
  // as a GrpcResult.
  virtual GrpcClientStream<pb::UploadAttachmentRequest, pb::UploadAttachmentResponse>
  uploadAttachment(GrpcCallHook hook = {}) const;
  virtual GrpcServerStream<pb::DownloadAttachmentResponse> downloadAttachment(
      pb::DownloadAttachmentRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
