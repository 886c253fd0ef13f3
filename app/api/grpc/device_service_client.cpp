/*
 * Sends the device procedures as unary gRPC calls. The constructor builds the stub from the base's
 * channel, and the methods pass their request on unread and return the task from unary. No device
 * list is held here, so after a change, renaming or deletion a caller that keeps one must update
 * it or fetch it again.
 */
#include "api/grpc/device_service_client.h"

#include "api/grpc/grpc_unary.h"
#include "net/mervo/pb/device_service.grpc.pb.h"

namespace mervo {

namespace {
using DeviceServiceRpc = pb::DeviceService;
using DeviceServiceAsync = class DeviceServiceRpc::Stub::async;
}  // namespace

DeviceServiceClient::DeviceServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors)
    : GrpcClient(channel, std::move(interceptors)) {
  // Without a channel there is nothing to build a stub on, so this step is skipped and the
  // constructor still returns normally.
  if (auto channelPtr = grpcChannel()) {
    setStub(std::shared_ptr<DeviceServiceRpc::Stub>(DeviceServiceRpc::NewStub(channelPtr)));
  }
}

DeviceServiceClient::~DeviceServiceClient() = default;

QCoro::Task<GrpcResult<pb::GetDevicesResponse>> DeviceServiceClient::getDevices(
    pb::Empty request, GrpcCallHook hook) const {
  return unary<DeviceServiceRpc>(&DeviceServiceAsync::GetDevices, "GetDevices", std::move(request),
                                 hook);
}

QCoro::Task<GrpcResult<pb::UpdateDeviceResponse>> DeviceServiceClient::updateDevice(
    pb::UpdateDeviceRequest request, GrpcCallHook hook) const {
  return unary<DeviceServiceRpc>(&DeviceServiceAsync::UpdateDevice, "UpdateDevice",
                                 std::move(request), hook);
}

// A procedure separate from UpdateDevice, with its own request and response types, so one cannot
// stand in for the other.
QCoro::Task<GrpcResult<pb::SetDeviceNameResponse>> DeviceServiceClient::setDeviceName(
    pb::SetDeviceNameRequest request, GrpcCallHook hook) const {
  return unary<DeviceServiceRpc>(&DeviceServiceAsync::SetDeviceName, "SetDeviceName",
                                 std::move(request), hook);
}

QCoro::Task<GrpcResult<pb::DeleteDeviceResponse>> DeviceServiceClient::deleteDevice(
    pb::DeleteDeviceRequest request, GrpcCallHook hook) const {
  return unary<DeviceServiceRpc>(&DeviceServiceAsync::DeleteDevice, "DeleteDevice",
                                 std::move(request), hook);
}

}  // namespace mervo
