// Client of net.mervo.pb.UserStatusService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/user_status_service.pb.h"

namespace mervo {

// A new operation needs only a declaration here and its definition; the module's table changes
// only for a new client, not for a new procedure.
class UserStatusServiceClient : public GrpcClient {
 public:
  explicit UserStatusServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~UserStatusServiceClient() override;

  virtual QCoro::Task<GrpcResult<pb::GetUserOnlineStatusResponse>> getUserOnlineStatus(
      pb::GetUserOnlineStatusRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::SetUserOnlineStatusResponse>> setUserOnlineStatus(
      pb::SetUserOnlineStatusRequest request, GrpcCallHook hook = {}) const;
  // Nothing here merges or limits repeated calls: each one is a request of its own.
  virtual QCoro::Task<GrpcResult<pb::SetUserWritingResponse>> setUserWriting(
      pb::SetUserWritingRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
