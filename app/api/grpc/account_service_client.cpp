#include "api/grpc/account_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/account_service.grpc.pb.h"

namespace mervo {

namespace {
using Service = pb::AccountService;
using Async = class Service::Stub::async;
}  // namespace

AccountServiceClient::AccountServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<Service::Stub>(Service::NewStub(channelPtr)));
  }
}

QCoro::Task<GrpcResult<pb::CreateAccountResponse>> AccountServiceClient::createAccount(
    pb::CreateAccountRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::CreateAccount, "CreateAccount", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::AccountInfoResponse>> AccountServiceClient::getAccountInfo(
    pb::AccountInfoRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::GetAccountInfo, "GetAccountInfo", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::AccountConfirmationResponse>> AccountServiceClient::confirmAccount(
    pb::AccountConfirmationRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::ConfirmAccount, "ConfirmAccount", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::UpdateAccountResponse>> AccountServiceClient::updateAccount(
    pb::UpdateAccountRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::UpdateAccount, "UpdateAccount", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::DeleteAccountResponse>> AccountServiceClient::deleteAccount(
    pb::Empty request, GrpcCallHook hook) const {
  return unary<Service>(&Async::DeleteAccount, "DeleteAccount", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::DeleteProfileImageResponse>> AccountServiceClient::deleteProfileImage(
    pb::DeleteProfileImageRequest request, GrpcCallHook hook) const {
  return unary<Service>(&Async::DeleteProfileImage, "DeleteProfileImage", std::move(request), hook);
}

}  // namespace mervo
