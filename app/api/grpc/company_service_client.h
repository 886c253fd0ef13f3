// Client of net.mervo.pb.CompanyService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/company_service.pb.h"

namespace mervo {

class CompanyServiceClient : public GrpcClient {
 public:
  explicit CompanyServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  // Overrides a virtual destructor, so deleting the client through a GrpcClient pointer destroys
  // the whole object.
  ~CompanyServiceClient() override;

  // Takes the shared pb::Empty, so a caller has nothing to fill in; of these operations only
  // getCompanyContacts has a request type of its own.
  virtual QCoro::Task<GrpcResult<pb::CompanyInfoResponse>> getCompanyInfo(
      pb::Empty request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::CompanyContactsResponse>> getCompanyContacts(
      pb::CompanyContactsRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::CompanyEncryptionResponse>> requestCompanyEncryptionInfo(
      pb::Empty request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
