// Client of net.mervo.pb.CouplingService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/coupling_service.pb.h"

namespace mervo {

class CouplingServiceClient : public GrpcClient {
 public:
  // With explicit, a function that expects a client does not accept a bare channel, although
  // interceptors is optional.
  explicit CouplingServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  ~CouplingServiceClient() override;

  virtual QCoro::Task<GrpcResult<pb::InitializeCouplingResponse>> initializeCoupling(
      pb::InitializeCouplingRequest request, GrpcCallHook hook = {}) const;
  // The abbreviated message names belong to this operation only; the others use the full name of
  // their procedure or the shared pb::Empty.
  virtual QCoro::Task<GrpcResult<pb::WFCRResponse>> waitForCouplingRequest(
      pb::WFCRRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::RequestCouplingResponse>> requestCoupling(
      pb::RequestCouplingRequest request, GrpcCallHook hook = {}) const;
  // The GrpcResult still has to be checked although the response type is pb::Empty, since it is
  // the only sign of how the call ended. The same holds for cancelCoupling.
  virtual QCoro::Task<GrpcResult<pb::Empty>> acceptCoupling(pb::AcceptCouplingRequest request,
                                                            GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::GetCouplingDataResponse>> getCouplingData(
      pb::GetCouplingDataRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::AddCoupledDeviceResponse>> addCoupledDevice(
      pb::AddCoupledDeviceRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::Empty>> cancelCoupling(pb::CancelCouplingRequest request,
                                                            GrpcCallHook hook = {}) const;
};

}  // namespace mervo
