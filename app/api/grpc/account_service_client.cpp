/*
 * Sends the account procedures as asynchronous unary gRPC calls over the channel it is given. The
 * constructor builds the generated stub once and hands it to the GrpcClient base; after that a
 * method only picks the generated callback method, gives the procedure's name as text and returns
 * the task that unary makes. The alias of Stub::async needs the class keyword, because the
 * generated stub has both a nested class and a member function of that name. Reading the outcome
 * is left to whoever awaits the task.
 */
#include "api/grpc/account_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/account_service.grpc.pb.h"

namespace mervo {

namespace {
using AccountServiceRpc = pb::AccountService;
using AccountServiceAsync = class AccountServiceRpc::Stub::async;
}  // namespace

AccountServiceClient::AccountServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // NewStub returns a unique_ptr, whose stub the shared_ptr takes over. With a null channel
  // nothing is set and construction still completes.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<AccountServiceRpc::Stub>(AccountServiceRpc::NewStub(channelPtr)));
  }
}

AccountServiceClient::~AccountServiceClient() = default;

QCoro::Task<GrpcResult<pb::CreateAccountResponse>> AccountServiceClient::createAccount(
    pb::CreateAccountRequest request, GrpcCallHook hook) const {
  return unary<AccountServiceRpc>(&AccountServiceAsync::CreateAccount, "CreateAccount",
                                  std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::AccountInfoResponse>> AccountServiceClient::getAccountInfo(
    pb::AccountInfoRequest request, GrpcCallHook hook) const {
  return unary<AccountServiceRpc>(&AccountServiceAsync::GetAccountInfo, "GetAccountInfo",
                                  std::move(request), hook);
}

// The message types are named after the confirmation, not after the procedure ConfirmAccount.
QCoro::Task<GrpcResult<pb::AccountConfirmationResponse>> AccountServiceClient::confirmAccount(
    pb::AccountConfirmationRequest request, GrpcCallHook hook) const {
  return unary<AccountServiceRpc>(&AccountServiceAsync::ConfirmAccount, "ConfirmAccount",
                                  std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::UpdateAccountResponse>> AccountServiceClient::updateAccount(
    pb::UpdateAccountRequest request, GrpcCallHook hook) const {
  return unary<AccountServiceRpc>(&AccountServiceAsync::UpdateAccount, "UpdateAccount",
                                  std::move(request), hook);
}

// Has no request type of its own and takes the shared pb::Empty.
QCoro::Task<GrpcResult<pb::DeleteAccountResponse>> AccountServiceClient::deleteAccount(
    pb::Empty request, GrpcCallHook hook) const {
  return unary<AccountServiceRpc>(&AccountServiceAsync::DeleteAccount, "DeleteAccount",
                                  std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::DeleteProfileImageResponse>> AccountServiceClient::deleteProfileImage(
    pb::DeleteProfileImageRequest request, GrpcCallHook hook) const {
  return unary<AccountServiceRpc>(&AccountServiceAsync::DeleteProfileImage, "DeleteProfileImage",
                                  std::move(request), hook);
}

}  // namespace mervo
