// Client of net.mervo.pb.PrivateIndexService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/private_index_service.pb.h"

namespace mervo {

// The library reaches this class only through an object from the module's factory, so an operation
// must be virtual to be callable from there without linking to the module.
class PrivateIndexServiceClient : public GrpcClient {
 public:
  // Interceptors are taken by value and moved on to the base; the default is none.
  explicit PrivateIndexServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~PrivateIndexServiceClient() override;

  // The request is taken by value: a caller may move it in, and need not keep it alive until the
  // response.
  virtual QCoro::Task<GrpcResult<pb::UpdatePrivateIndexEntriesResponse>> updatePrivateIndexEntries(
      pb::UpdatePrivateIndexEntriesRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::GetPrivateIndexEntriesResponse>> getPrivateIndexEntries(
      pb::GetPrivateIndexEntriesRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::GetPrivateIndexEntriesResponse>> getAllPrivateIndexEntries(
      pb::GetAllPrivateIndexEntriesRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::DeletePrivateIndexEntriesResponse>> deletePrivateIndexEntries(
      pb::DeletePrivateIndexEntriesRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
