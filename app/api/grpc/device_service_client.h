// Client of net.mervo.pb.DeviceService: one operation per procedure.
#pragma once

#include "api/grpc/grpc_client.h"
#include "net/mervo/pb/device_service.pb.h"

namespace mervo {

class DeviceServiceClient : public GrpcClient {
 public:
  explicit DeviceServiceClient(GrpcChannel& channel, GrpcInterceptors interceptors = {});
  // Declared here and defaulted in the source file, where the generated service header is
  // included; this header needs only the message types.
  ~DeviceServiceClient() override;

  // Takes pb::Empty, so the signature offers no filter for the list. The remaining operations take
  // a request type named after their procedure.
  virtual QCoro::Task<GrpcResult<pb::GetDevicesResponse>> getDevices(pb::Empty request,
                                                                     GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::UpdateDeviceResponse>> updateDevice(
      pb::UpdateDeviceRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::SetDeviceNameResponse>> setDeviceName(
      pb::SetDeviceNameRequest request, GrpcCallHook hook = {}) const;
  virtual QCoro::Task<GrpcResult<pb::DeleteDeviceResponse>> deleteDevice(
      pb::DeleteDeviceRequest request, GrpcCallHook hook = {}) const;
};

}  // namespace mervo
