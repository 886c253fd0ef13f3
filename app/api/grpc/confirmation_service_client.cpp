/*
 * Sends the two contact confirmation procedures as separate unary gRPC calls. They share only the
 * stub set in the constructor: nothing from the first answer is remembered for the second call, so
 * the caller carries over whatever the confirming request needs.
 */
#include "api/grpc/confirmation_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/confirmation_service.grpc.pb.h"

namespace mervo {

namespace {
using ContactConfirmationServiceRpc = pb::ContactConfirmationService;
using ContactConfirmationServiceAsync = class ContactConfirmationServiceRpc::Stub::async;
}  // namespace

ContactConfirmationServiceClient::ContactConfirmationServiceClient(GrpcChannel& channel,
                                                                   GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // Only a non-null channel gets a stub; the shared_ptr then owns what NewStub made.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<ContactConfirmationServiceRpc::Stub>(
        ContactConfirmationServiceRpc::NewStub(channelPtr)));
  }
}

ContactConfirmationServiceClient::~ContactConfirmationServiceClient() = default;

// The request is moved on because this is a plain function, not a coroutine, and its parameter
// does not outlive the call.
QCoro::Task<GrpcResult<pb::SendContactConfirmationCodeResponse>>
ContactConfirmationServiceClient::sendContactConfirmationCode(
    pb::SendContactConfirmationCodeRequest request, GrpcCallHook hook) const {
  return unary<ContactConfirmationServiceRpc>(
      &ContactConfirmationServiceAsync::SendContactConfirmationCode, "SendContactConfirmationCode",
      std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::ConfirmContactResponse>>
ContactConfirmationServiceClient::confirmContact(pb::ConfirmContactRequest request,
                                                 GrpcCallHook hook) const {
  return unary<ContactConfirmationServiceRpc>(&ContactConfirmationServiceAsync::ConfirmContact,
                                              "ConfirmContact", std::move(request), hook);
}

}  // namespace mervo
