/*
 * Sends the steps of coupling as independent unary gRPC calls. The constructor sets the stub on
 * the base, and the methods forward their request to unary together with the matching generated
 * method and its name. This class keeps no record of how far a coupling has come and enforces no
 * order, so the caller has to make the calls in the right sequence and pass on any data that one
 * answer gives for the next request.
 */
#include "api/grpc/coupling_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/coupling_service.grpc.pb.h"

namespace mervo {

namespace {
using CouplingServiceRpc = pb::CouplingService;
using CouplingServiceAsync = class CouplingServiceRpc::Stub::async;
}  // namespace

CouplingServiceClient::CouplingServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // Runs once, at construction: a null channel leaves the client without a stub.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<CouplingServiceRpc::Stub>(CouplingServiceRpc::NewStub(channelPtr)));
  }
}

CouplingServiceClient::~CouplingServiceClient() = default;

QCoro::Task<GrpcResult<pb::InitializeCouplingResponse>> CouplingServiceClient::initializeCoupling(
    pb::InitializeCouplingRequest request, GrpcCallHook hook) const {
  return unary<CouplingServiceRpc>(&CouplingServiceAsync::InitializeCoupling, "InitializeCoupling",
                                   std::move(request), hook);
}

// Despite its name this is an ordinary unary call with a single answer, not a stream. It sets no
// deadline of its own here. Its message types, WFCRRequest and WFCRResponse, do not carry the
// procedure's name.
QCoro::Task<GrpcResult<pb::WFCRResponse>> CouplingServiceClient::waitForCouplingRequest(
    pb::WFCRRequest request, GrpcCallHook hook) const {
  return unary<CouplingServiceRpc>(&CouplingServiceAsync::WaitForCouplingRequest,
                                   "WaitForCouplingRequest", std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::RequestCouplingResponse>> CouplingServiceClient::requestCoupling(
    pb::RequestCouplingRequest request, GrpcCallHook hook) const {
  return unary<CouplingServiceRpc>(&CouplingServiceAsync::RequestCoupling, "RequestCoupling",
                                   std::move(request), hook);
}

// Answers with pb::Empty, so success or failure is all that a caller can learn from it.
QCoro::Task<GrpcResult<pb::Empty>> CouplingServiceClient::acceptCoupling(
    pb::AcceptCouplingRequest request, GrpcCallHook hook) const {
  return unary<CouplingServiceRpc>(&CouplingServiceAsync::AcceptCoupling, "AcceptCoupling",
                                   std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::GetCouplingDataResponse>> CouplingServiceClient::getCouplingData(
    pb::GetCouplingDataRequest request, GrpcCallHook hook) const {
  return unary<CouplingServiceRpc>(&CouplingServiceAsync::GetCouplingData, "GetCouplingData",
                                   std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::AddCoupledDeviceResponse>> CouplingServiceClient::addCoupledDevice(
    pb::AddCoupledDeviceRequest request, GrpcCallHook hook) const {
  return unary<CouplingServiceRpc>(&CouplingServiceAsync::AddCoupledDevice, "AddCoupledDevice",
                                   std::move(request), hook);
}

// Has the same response type as acceptCoupling; the distinct request types keep the two from being
// mixed up.
QCoro::Task<GrpcResult<pb::Empty>> CouplingServiceClient::cancelCoupling(
    pb::CancelCouplingRequest request, GrpcCallHook hook) const {
  return unary<CouplingServiceRpc>(&CouplingServiceAsync::CancelCoupling, "CancelCoupling",
                                   std::move(request), hook);
}

}  // namespace mervo
