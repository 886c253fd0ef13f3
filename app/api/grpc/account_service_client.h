// Client of net.mervo.pb.AccountService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/account_service.pb.h"

namespace mervo {

class AccountServiceClient : public GrpcClient {
 public:
  // Because interceptors has a default, this can be called with a channel alone; explicit keeps a
  // GrpcChannel from silently converting into a client.
  explicit AccountServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~AccountServiceClient() override;

  // The request is taken by value, so a caller can move a large one in. An override should repeat
  // the default for hook: C++ picks default arguments by the static type of the object, not by the
  // override that runs.
  virtual QCoro::Task<GrpcResult<pb::CreateAccountResponse>> createAccount(
      pb::CreateAccountRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::AccountInfoResponse>> getAccountInfo(
      pb::AccountInfoRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::AccountConfirmationResponse>> confirmAccount(
      pb::AccountConfirmationRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::UpdateAccountResponse>> updateAccount(
      pb::UpdateAccountRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::DeleteAccountResponse>> deleteAccount(
      pb::Empty request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::DeleteProfileImageResponse>> deleteProfileImage(
      pb::DeleteProfileImageRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
