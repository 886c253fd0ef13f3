// Client of net.mervo.pb.ContactConfirmationService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/confirmation_service.pb.h"

namespace mervo {

// The service and class names begin with Contact, while the file names and the generated headers
// do not; search for both forms.
class ContactConfirmationServiceClient : public GrpcClient {
 public:
  explicit ContactConfirmationServiceClient(GrpcChannel& channel,
                                            GrpcInterceptors interceptors = {});
  ~ContactConfirmationServiceClient() override;

  virtual QCoro::Task<GrpcResult<pb::SendContactConfirmationCodeResponse>>
  sendContactConfirmationCode(pb::SendContactConfirmationCodeRequest request,
                              GrpcCallHook hook = {}) const;
  // Virtual with a default for hook: a call through this type uses the default written here, even
  // when an override runs.
  virtual QCoro::Task<GrpcResult<pb::ConfirmContactResponse>> confirmContact(
      pb::ConfirmContactRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
