// The account's device list, its blocked and muted users and the users' online status.
#include "local_backend_impl.h"

#include "net/mervo/pb/device_service.pb.h"
#include "net/mervo/pb/user_service.pb.h"
#include "net/mervo/pb/user_status_service.pb.h"

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

// Path prefixes of two of the three services handled here; the third, `kUserService`, is not
// defined in this block.
constexpr char kDeviceService[] = "/net.mervo.pb.DeviceService/";
constexpr char kStatusService[] = "/net.mervo.pb.UserStatusService/";

}  // namespace

// Erases what the maps here hold under the device: its registration, info, mailbox, waiter and
// tokens. It takes no lock itself; DeleteDevice calls it inside `forCaller`, which holds `mutex`.
void LocalBackend::Impl::removeDevice(const DeviceKey& device) {
  devices.erase(device);
  deviceInfos.erase(device);
  mailboxes.erase(device);
  waiters.erase(device);
  // Tokens are not keyed by device, so the whole map is searched for the owner. Both GUIDs must
  // match: removing d1 of an account leaves the tokens of its d2 working.
  std::erase_if(tokens, [&](const auto& entry) {
    return entry.second.owner.accountGuid == device.first &&
           entry.second.owner.deviceGuid == device.second;
  });
}

// Tells the account's devices, except `changer`, that `device` was created or updated. With
// devices d1, d2 and d3, a rename of d3 made on d1 reaches d2 and d3. Call it with `mutex` held,
// as `forCaller` and AddCoupledDevice do.
void LocalBackend::Impl::announceDevice(int type, const DeviceKey& device,
                                        const DeviceKey& changer) {
  std::set<DeviceKey> others = devicesOf(device.first);
  others.erase(changer);
  // The account is both the actor and the target: the message goes from the account to its own
  // devices.
  pb::ChatMessage event = control(type, device.first);
  event.set_target_guid(device.first);
  auto* data = event.mutable_control_message_data();
  // Every type other than DEVICE_CREATED fills the `device_updated` member, so a further event
  // type needs its own branch here.
  if (type == pb::CONTROL_MESSAGE_DEVICE_CREATED) {
    data->mutable_device_created()->set_device_guid(device.second);
  } else {
    data->mutable_device_updated()->set_device_guid(device.second);
  }
  post(event, others);
}

// Common frame of the handlers below: finds the caller, refuses the call if there is none, and
// otherwise runs `body` under `mutex`. Bodies can therefore use the maps directly and take no
// lock. `procedure` is the full path, from which the refusal's response is made.
Answer LocalBackend::Impl::forCaller(const JournalEntry& call, const std::string& procedure,
                                     const std::function<Answer(const TokenOwner&)>& body) {
  const auto caller = callerOf(call);
  if (!caller) {
    return refusal(call, Answer::responseStatus(procedure, pb::RESPONSE_STATUS_UNAUTHORIZED));
  }
  // Taken after the caller is resolved and kept until `body` has built its answer, so one
  // handler's reads and writes form a single step.
  std::lock_guard lock(mutex);
  return body(*caller);
}

void LocalBackend::Impl::installDeviceHandlers() {
  // Local copies of the prefixes. The handlers capture them by value because they run long after
  // this function has returned.
  const std::string deviceService = kDeviceService;
  const std::string userService = kUserService;
  const std::string statusService = kStatusService;

  handlers.emplace(deviceService + "GetDevices", [=, this](const JournalEntry& call) {
    return forCaller(call, deviceService + "GetDevices", [&](const TokenOwner& caller) {
      auto response = std::make_shared<pb::GetDevicesResponse>();
      for (const auto& device : devicesOf(caller.accountGuid)) {
        auto* info = response->add_device_infos();
        // A device without stored info is still listed, with its GUID alone.
        if (const auto it = deviceInfos.find(device); it != deviceInfos.end()) {
          info->ParseFromString(it->second);
        }
        // Set after parsing, because ParseFromString clears the message first. The GUID of the map
        // key thus wins over whatever the stored info says.
        info->set_guid(device.second);
      }
      return withStatus(pb::RESPONSE_STATUS_OK, response);
    });
  });

  handlers.emplace(deviceService + "UpdateDevice", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::UpdateDeviceRequest>();
    return forCaller(call, deviceService + "UpdateDevice", [&](const TokenOwner& caller) {
      // Checked inside the body, so a call without a valid caller is refused as unauthorized
      // before its request is judged.
      if (!request) return withStatus<pb::UpdateDeviceResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
      pb::DeviceInfo info;
      // The device comes from the caller, not from the request: this procedure changes the calling
      // device only.
      const DeviceKey device{caller.accountGuid, caller.deviceGuid};
      // If nothing is stored yet, the map creates an empty entry and the update starts from a
      // blank DeviceInfo.
      info.ParseFromString(deviceInfos[device]);
      // Only fields present in the request are replaced. A request with just a language keeps the
      // stored client name, version, system and device name.
      if (request->has_language()) info.set_language(request->language());
      if (request->has_client_name()) info.set_client_name(request->client_name());
      if (request->has_client_version()) info.set_client_version(request->client_version());
      if (request->has_client_os()) info.set_client_os(request->client_os());
      if (request->has_device_name()) info.set_device_name(request->device_name());
      // Moves on with every update, even one that carries no field.
      setTime(info.mutable_last_seen(), std::chrono::system_clock::now());
      deviceInfos[device] = info.SerializeAsString();
      announceDevice(pb::CONTROL_MESSAGE_DEVICE_UPDATED, device, device);
      return withStatus<pb::UpdateDeviceResponse>(pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(deviceService + "SetDeviceName", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::SetDeviceNameRequest>();
    return forCaller(call, deviceService + "SetDeviceName", [&](const TokenOwner& caller) {
      using Response = pb::SetDeviceNameResponse;
      if (!request) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
      // Only the account's own devices.
      const DeviceKey device{caller.accountGuid, request->device_guid()};
      // Tested before `deviceInfos[device]` below, which would otherwise create an info entry for
      // a device that does not exist.
      if (!devices.contains(device)) return withStatus<Response>(pb::RESPONSE_STATUS_NOT_FOUND);
      pb::DeviceInfo info;
      info.ParseFromString(deviceInfos[device]);
      info.set_device_name(request->name());
      deviceInfos[device] = info.SerializeAsString();
      // The changer is the calling device, not the renamed one, so a device renamed from elsewhere
      // hears of its new name.
      announceDevice(pb::CONTROL_MESSAGE_DEVICE_UPDATED, device,
                     {caller.accountGuid, caller.deviceGuid});
      return withStatus<Response>(pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(deviceService + "DeleteDevice", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::DeleteDeviceRequest>();
    return forCaller(call, deviceService + "DeleteDevice", [&](const TokenOwner& caller) {
      using Response = pb::DeleteDeviceResponse;
      if (!request) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
      // Built with the caller's account, so the GUID of another account's device is simply not
      // found.
      const DeviceKey device{caller.accountGuid, request->device_guid()};
      if (!devices.contains(device)) return withStatus<Response>(pb::RESPONSE_STATUS_NOT_FOUND);
      // The calling device may name itself; its own tokens are then erased with the rest.
      removeDevice(device);
      return withStatus<Response>(pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(userService + "GetBlockedUsers", [=, this](const JournalEntry& call) {
    return forCaller(call, userService + "GetBlockedUsers", [&](const TokenOwner& caller) {
      auto response = std::make_shared<pb::BlockedUsersResponse>();
      // An account that has blocked nobody gets an empty list and OK.
      for (const auto& guid : blockedUsers[caller.accountGuid]) response->add_guids(guid);
      return withStatus(pb::RESPONSE_STATUS_OK, response);
    });
  });

  handlers.emplace(userService + "BlockUser", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::BlockUserRequest>();
    return forCaller(call, userService + "BlockUser", [&](const TokenOwner& caller) {
      if (!request || request->guid().empty()) {
        return withStatus<pb::BlockUserResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
      }
      // The list belongs to the account, so its devices share it. The blocked GUID is not looked
      // up among the accounts.
      blockedUsers[caller.accountGuid].insert(request->guid());
      return withStatus<pb::BlockUserResponse>(pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(userService + "UnblockUser", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::UnblockUserRequest>();
    return forCaller(call, userService + "UnblockUser", [&](const TokenOwner& caller) {
      if (!request) return withStatus<pb::UnblockUserResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
      // Erasing a GUID that is not in the list does nothing, so a repeated call also answers OK.
      blockedUsers[caller.accountGuid].erase(request->guid());
      return withStatus<pb::UnblockUserResponse>(pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(userService + "MuteUser", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::MuteUserRequest>();
    return forCaller(call, userService + "MuteUser", [&](const TokenOwner& caller) {
      auto response = std::make_shared<pb::MuteUserResponse>();
      if (!request || request->guid().empty()) {
        return withStatus(pb::RESPONSE_STATUS_BAD_REQUEST, response);
      }
      // A copy, because the end may be replaced below. Without an end date in the request it would
      // read as zero, the start of 1970.
      google::protobuf::Timestamp end = request->end_date();
      // A permanent mute ends far beyond any device's lifetime.
      if (request->permanent() || !request->has_end_date()) {
        // With `permanent` false and an end of 1000 seconds, 1000 is kept; with `permanent` true,
        // or no end date, the seconds become `kNeverSeconds`. The nanos are cleared because a
        // permanent mute may still carry an end date with a fraction.
        end.set_seconds(kNeverSeconds);
        end.set_nanos(0);
      }
      // A new mute of the same user replaces the earlier end, whether it is later or sooner.
      userMutes[caller.accountGuid].insert_or_assign(request->guid(), end.SerializeAsString());
      response->set_guid(request->guid());
      response->set_permanent(request->permanent());
      *response->mutable_end_date() = end;
      return withStatus(pb::RESPONSE_STATUS_OK, response);
    });
  });

  handlers.emplace(userService + "UnmuteUser", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::UnmuteUserRequest>();
    return forCaller(call, userService + "UnmuteUser", [&](const TokenOwner& caller) {
      if (!request) return withStatus<pb::UnmuteUserResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
      // Succeeds also for a user who was not muted.
      userMutes[caller.accountGuid].erase(request->guid());
      return withStatus<pb::UnmuteUserResponse>(pb::RESPONSE_STATUS_OK);
    });
  });

  // The backend keeps no chats: a deleted one needs nothing here.
  handlers.emplace(userService + "SetChatDeleted", [=, this](const JournalEntry& call) {
    // The token is still checked, so a caller without a valid one gets the same refusal as
    // elsewhere.
    return forCaller(call, userService + "SetChatDeleted", [&](const TokenOwner&) {
      return withStatus<pb::ChatDeletedResponse>(pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(statusService + "SetUserOnlineStatus", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::SetUserOnlineStatusRequest>();
    return forCaller(call, statusService + "SetUserOnlineStatus", [&](const TokenOwner& caller) {
      using Response = pb::SetUserOnlineStatusResponse;
      if (!request) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
      pb::OnlineStatus status = request->online_status();
      // The backend's clock replaces any `last_online` the client sent, so the times of different
      // users are comparable.
      setTime(status.mutable_last_online(), std::chrono::system_clock::now());
      // Kept per account, not per device: the device that reported last decides what others see.
      onlineStatus[caller.accountGuid] = status.SerializeAsString();
      return withStatus<Response>(pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(statusService + "GetUserOnlineStatus", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::GetUserOnlineStatusRequest>();
    return forCaller(call, statusService + "GetUserOnlineStatus", [&](const TokenOwner&) {
      auto response = std::make_shared<pb::GetUserOnlineStatusResponse>();
      if (!request) return withStatus(pb::RESPONSE_STATUS_BAD_REQUEST, response);
      for (const auto& guid : request->user_guids()) {
        // A user who has not set a status is left out of the map, so the client can tell "unknown"
        // from a stored status.
        if (const auto it = onlineStatus.find(guid); it != onlineStatus.end()) {
          (*response->mutable_online_status_map())[guid].ParseFromString(it->second);
        }
      }
      return withStatus(pb::RESPONSE_STATUS_OK, response);
    });
  });

  handlers.emplace(statusService + "SetUserWriting", [=, this](const JournalEntry& call) {
    // Accepted for a valid caller and then dropped: nothing is stored and no other user is told.
    return forCaller(call, statusService + "SetUserWriting", [&](const TokenOwner&) {
      return withStatus<pb::SetUserWritingResponse>(pb::RESPONSE_STATUS_OK);
    });
  });
}

}  // namespace mervo::backend
