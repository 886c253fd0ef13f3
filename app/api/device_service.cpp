/*
 * Wraps four account server calls in coroutines that report failure through their result: an empty
 * optional for the device list, false for the others. Each call takes its server and logging from
 * deviceCall and then awaits a CallOutcome, of which only isOk counts. The list call passes a
 * ready request, while the three changes pass a builder that produces the request when it is
 * invoked. The update builder reads the Device at that moment; the rename and delete builders
 * return a message filled in beforehand.
 */
#include "api/device_service.h"

#include "api/call_frame_impl.h"
#include "api/grpc/device_service_client.h"
#include "model/device.h"
#include "state/application_state.h"
#include "state/device_state.h"

namespace mervo {

namespace {

const Logger deviceServiceLogger("DeviceService");

// Fixes what the device calls share, so that they differ only in the text that starts their
// failure line.
CallSpec deviceCall(QString failureLine) {
  return ordinaryCall(deviceServiceLogger, Endpoint::accountServer, std::move(failureLine),
                      LogLevel::Info);
}

// Tells absent from empty: without a value the setter is not run and the field stays unset, while
// a present but empty string still goes through the setter.
void setIfPresent(const std::optional<QString>& value,
                  void (pb::UpdateDeviceRequest::*set)(const std::string&),
                  pb::UpdateDeviceRequest& request) {
  if (value) (request.*set)(value->toStdString());
}

// Takes the shared pointer by value, so the coroutine frame keeps the device alive even after the
// builder that started it is gone.
QCoro::Task<std::optional<pb::UpdateDeviceRequest>> updateRequest(std::shared_ptr<Device> device) {
  pb::UpdateDeviceRequest request;
  setIfPresent(device->language(), &pb::UpdateDeviceRequest::set_language, request);
  setIfPresent(device->clientName(), &pb::UpdateDeviceRequest::set_client_name, request);
  setIfPresent(device->clientVersion(), &pb::UpdateDeviceRequest::set_client_version, request);
  setIfPresent(device->clientOs(), &pb::UpdateDeviceRequest::set_client_os, request);
  // An absent name and an empty one are treated alike; both move on to the name in DeviceState.
  QString name = device->name().value_or(QString());
  if (name.isEmpty()) {
    if (const auto& info = DeviceState::deviceInfo()) name = info->name;
  }
  // Needed as a second check because there may be no device info, or its name may be empty too.
  // The request therefore never carries an empty device name.
  if (name.isEmpty()) name = QStringLiteral("unnamed");
  request.set_device_name(name.toStdString());
  request.set_apn_identifier(device->apnIdentifier().toStdString());
  deviceServiceLogger.fine(QStringLiteral("updateDevice: request = ") + messageText(request));
  co_return request;
}

}  // namespace

// An empty vector means the server answered OK with no devices; a missing one means the call did
// not end in OK. Callers have to keep the two apart.
QCoro::Task<std::optional<std::vector<std::shared_ptr<Device>>>> DeviceService::getDeviceList() {
  auto call = runCall<DeviceServiceClient, pb::Empty, pb::GetDevicesResponse>(
      deviceCall(QStringLiteral("getDevices:-> Error ")), pb::Empty(),
      &DeviceServiceClient::getDevices);
  const CallOutcome<pb::GetDevicesResponse> outcome = co_await std::move(call);
  if (!outcome.isOk()) co_return std::nullopt;
  std::vector<std::shared_ptr<Device>> devices;
  for (const pb::DeviceInfo& info : outcome.response.device_infos()) {
    devices.push_back(Device::fromPbDeviceInfo(info));
  }
  co_return devices;
}

QCoro::Task<bool> DeviceService::updateDevice(std::shared_ptr<Device> device) {
  const AppState state = ApplicationState::instance().applicationState();
  // Checked once, before the request is built; a null device must stop here because updateRequest
  // dereferences it.
  if (!device || (state != AppState::authRequired && state != AppState::ready)) co_return false;
  RequestBuilder<pb::UpdateDeviceRequest> build = [device]() { return updateRequest(device); };
  auto call = runBuiltCall<DeviceServiceClient, pb::UpdateDeviceRequest, pb::UpdateDeviceResponse>(
      deviceCall(QStringLiteral("updateDevice:-> Error ")), build,
      &DeviceServiceClient::updateDevice);
  const CallOutcome<pb::UpdateDeviceResponse> outcome = co_await std::move(call);
  co_return outcome.isOk();
}

QCoro::Task<bool> DeviceService::setDeviceName(QString deviceGuid, QString name) {
  pb::SetDeviceNameRequest request;
  request.set_device_guid(deviceGuid.toStdString());
  request.set_name(name.toStdString());
  // Captures copies, so the builder does not depend on this function's locals. The log line
  // appears when the request is built, not on entry.
  RequestBuilder<pb::SetDeviceNameRequest> build = [request, deviceGuid, name]() {
    deviceServiceLogger.fine(QStringLiteral("Setting name for device = ") + deviceGuid +
                             QStringLiteral(" = ") + name);
    return detail::readyRequest<pb::SetDeviceNameRequest>(request);
  };
  auto call =
      runBuiltCall<DeviceServiceClient, pb::SetDeviceNameRequest, pb::SetDeviceNameResponse>(
          deviceCall(QStringLiteral("setDeviceName:-> Error ")), build,
          &DeviceServiceClient::setDeviceName);
  const CallOutcome<pb::SetDeviceNameResponse> outcome = co_await std::move(call);
  co_return outcome.isOk();
}

QCoro::Task<bool> DeviceService::deleteDevice(QString deviceGuid) {
  pb::DeleteDeviceRequest request;
  request.set_device_guid(deviceGuid.toStdString());
  // As in setDeviceName, the message is complete before the builder exists; running the builder
  // only logs and returns it.
  RequestBuilder<pb::DeleteDeviceRequest> build = [request, deviceGuid]() {
    deviceServiceLogger.info(QStringLiteral("Deleting device = ") + deviceGuid);
    return detail::readyRequest<pb::DeleteDeviceRequest>(request);
  };
  auto call = runBuiltCall<DeviceServiceClient, pb::DeleteDeviceRequest, pb::DeleteDeviceResponse>(
      deviceCall(QStringLiteral("deleteDevice:-> Error ")), build,
      &DeviceServiceClient::deleteDevice);
  const CallOutcome<pb::DeleteDeviceResponse> outcome = co_await std::move(call);
  co_return outcome.isOk();
}

}  // namespace mervo
