// The coupling rendezvous, keyed by transaction ID: the existing device opens it and waits for a
// new device; the new device's request is held until the existing device accepts or cancels; the
// accepted data waits for the new device; the new device then adds itself to the account.
// Where the account's key is known, the new device's request signature (with the marker) and the
// key signature of the device it adds are checked against it.
#include "local_backend_impl.h"

#include "backend_crypto.h"
#include "coupling_settings.h"

#include "net/mervo/pb/account.pb.h"
#include "net/mervo/pb/coupling_service.pb.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <utility>
#include <vector>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

// Full gRPC path prefix. A handler's key is this prefix plus the method name, as in
// "/net.mervo.pb.CouplingService/AcceptCoupling".
constexpr char kCouplingService[] = "/net.mervo.pb.CouplingService/";

// Works for the coupling responses that carry both a response status and a coupling outcome. With
// `type` empty the outcome field stays unset, which is how a refusal for a missing secret or
// caller differs from a coupling that was canceled or not found.
template <class Response>
std::shared_ptr<Response> outcome(pb::ResponseStatus status,
                                  std::optional<pb::RequestCouplingResponseType> type) {
  auto response = std::make_shared<Response>();
  response->set_response_status(status);
  if (type) response->set_coupling_response(*type);
  return response;
}

// An answer of OK without an outcome: the client waits again.
template <class Response>
Answer noOutcome() {
  return Answer::reply(outcome<Response>(pb::RESPONSE_STATUS_OK, std::nullopt));
}

// A missing key and a value of another JSON type both give an empty string. The type is tested
// first because `get<std::string>()` throws on a number or an object, and the text comes from the
// client.
std::string textField(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The base64 text that AcceptCoupling carries, as the bytes GetCouplingData hands out.
std::string decodedBytes(const std::string& base64) {
  const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64));
  return bytes ? (*bytes).toStdString() : base64;
}

// Builds the existing device's view of the new device from the stored fields.
// WaitForCouplingRequest uses it when the request came first, RequestCoupling when a wait is
// already held, so both orders give the same answer. Call it with the backend's lock held, since
// it reads the shared coupling.
std::shared_ptr<pb::WFCRResponse> requestOf(const LocalBackend::Impl::Coupling& coupling) {
  auto response = outcome<pb::WFCRResponse>(pb::RESPONSE_STATUS_OK,
                                            pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED);
  response->set_device_guid(coupling.deviceGuid);
  response->set_device_name(coupling.deviceName);
  response->set_device_public_key_xml(coupling.devicePublicKeyXml);
  response->set_device_os(coupling.deviceOs);
  response->set_app_version(coupling.appVersion);
  return response;
}

// Answers given to held calls once the backend's lock is released.
using Deliveries = std::vector<std::pair<std::shared_ptr<HeldAnswer>, Answer>>;

// Takes the list by value so that each answer can be moved out. An entry may hold a null call: the
// handlers queue an answer whether or not anybody is waiting, and the null is skipped here.
void deliver(Deliveries deliveries) {
  for (auto& [held, answer] : deliveries) {
    if (held) held->give(std::move(answer));
  }
}

// The account's RSA public key XML: set by the test, else the one it registered with when that
// is a key.
std::optional<std::string> accountKeyOf(const LocalBackend::Impl& impl, const std::string& guid) {
  // A key set by the test wins, even for an account that has no record or whose record holds
  // another key.
  if (const auto it = impl.accountKeys.find(guid); it != impl.accountKeys.end()) return it->second;
  const auto record = impl.accounts.find(guid);
  // No result means that no key is known, and the callers then skip their signature check instead
  // of refusing the call.
  if (record == impl.accounts.end()) return std::nullopt;
  pb::Account account;
  if (!account.ParseFromString(record->second.account)) return std::nullopt;
  for (const auto& key : account.public_keys()) {
    // The first RSA key in the list decides. If its text cannot be read as a key the search ends
    // there, and later RSA keys are not tried.
    if (key.type() != pb::Key::KEY_TYPE_RSA) continue;
    // A text that is no key (the stand-in's own tests register such) checks nothing.
    if (rsaPublicNumbersOf(key.data())) return key.data();
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Registers one handler for each step of the rendezvous. They meet in the `couplings` entry, read
// and written under `mutex`. A step that finds its counterpart missing parks a HeldAnswer in the
// entry, and the counterpart takes it out later. Held answers are collected under the lock and
// given after it is released.
void LocalBackend::Impl::installCouplingHandlers() {
  const std::string service = kCouplingService;

  handlers.emplace(service + "InitializeCoupling", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::InitializeCouplingRequest>();
    // This step belongs to the existing device, which is signed in, so it is identified by its
    // caller. The new device's steps check the application secret instead. An empty transaction ID
    // is refused because it would become a key shared by unrelated couplings.
    if (!request || !callerOf(call) || request->transaction_id().empty()) {
      return Answer::reply(
          outcome<pb::InitializeCouplingResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED, std::nullopt));
    }
    std::lock_guard lock(mutex);
    // Opening the same transaction ID again starts over: the flags, device data and accepted data
    // of the earlier run are replaced by a fresh Coupling.
    couplings.insert_or_assign(request->transaction_id(), Coupling{});
    return Answer::reply(outcome<pb::InitializeCouplingResponse>(
        pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED));
  });

  handlers.emplace(service + "WaitForCouplingRequest", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::WFCRRequest>();
    std::lock_guard lock(mutex);
    // A request that is not of the expected type is treated like an unknown transaction ID.
    const auto it = request ? couplings.find(request->transaction_id()) : couplings.end();
    if (it == couplings.end()) {
      return Answer::reply(outcome<pb::WFCRResponse>(
          pb::RESPONSE_STATUS_NOT_FOUND, pb::REQUEST_COUPLING_RESPONSE_TYPE_INVALID_TAN));
    }
    Coupling& coupling = it->second;
    // Tested before `requested`, so that a cancel wins over a request that arrived earlier. This
    // is also where a cancel made between two waits is noticed.
    if (coupling.canceled) {
      return Answer::reply(outcome<pb::WFCRResponse>(pb::RESPONSE_STATUS_OK,
                                                     pb::REQUEST_COUPLING_RESPONSE_TYPE_CANCELED));
    }
    // The new device was faster than this wait. The request stays stored, so a repeated wait gets
    // the same answer again.
    if (coupling.requested) return Answer::reply(requestOf(coupling));
    // Stored under the same lock that checked `requested`. RequestCoupling therefore either ran
    // before and was seen above, or runs later and finds this wait; a request cannot slip between
    // the check and the hold. A newer wait takes the place of an older one in the entry.
    coupling.heldWait = std::make_shared<HeldAnswer>();
    return Answer::holdFor(coupling.heldWait, options.couplingHold, noOutcome<pb::WFCRResponse>());
  });

  handlers.emplace(service + "RequestCoupling", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::RequestCouplingRequest>();
    // The new device does not belong to the account yet and has no caller identity to check, so
    // the application secret stands in for it.
    if (!request || !serverSecretFor(request->application_secret())) {
      return Answer::reply(
          outcome<pb::RequestCouplingResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED, std::nullopt));
    }
    // Both are declared outside the locked block because they are used after it ends: the held
    // wait is answered and this call's own answer returned without the lock.
    Deliveries deliveries;
    Answer answer;
    {
      std::lock_guard lock(mutex);
      const auto it = couplings.find(request->transaction_id());
      if (it == couplings.end()) {
        return Answer::reply(outcome<pb::RequestCouplingResponse>(
            pb::RESPONSE_STATUS_NOT_FOUND, pb::REQUEST_COUPLING_RESPONSE_TYPE_INVALID_TAN));
      }
      Coupling& coupling = it->second;
      // Without a known account key the signature is not looked at and the request goes on to the
      // existing device.
      if (const auto key = accountKeyOf(*this, request->account_guid())) {
        // The signed text is these six parts joined without separators, so their order must match
        // what the client signs. The key in the middle is the backend's copy for the account, not
        // a value from the request: a device that signed over a different account key fails. The
        // signature is verified with the device's own public key from the request.
        const std::string text = request->account_guid() + request->transaction_id() + *key +
                                 request->enc_vrfy() + build_settings::kCouplingMarker +
                                 request->application_data();
        if (!rsaSignatureVerifies(request->device_public_key_xml(), text, request->signature())) {
          return Answer::reply(outcome<pb::RequestCouplingResponse>(
              pb::RESPONSE_STATUS_UNAUTHORIZED, pb::REQUEST_COUPLING_RESPONSE_TYPE_OTHER));
        }
      }
      // The `false` turns exceptions off, so malformed text yields a discarded value that is not
      // an object. It is then replaced by an empty object: cut-off JSON or a list like [1] leaves
      // the four fields below empty, and the request still goes on.
      const auto data = nlohmann::json::parse(request->application_data(), nullptr, false);
      const nlohmann::json fields = data.is_object() ? data : nlohmann::json::object();
      coupling.requested = true;
      coupling.deviceGuid = textField(fields, "deviceGuid");
      coupling.deviceName = textField(fields, "deviceName");
      coupling.deviceOs = textField(fields, "deviceOs");
      coupling.appVersion = textField(fields, "appVersion");
      coupling.devicePublicKeyXml = request->device_public_key_xml();
      // `std::exchange` empties the slot, so a later cancel cannot answer the same wait twice. The
      // reply is built here because `requestOf` must read the coupling under the lock and after
      // the fields above are set.
      deliveries.emplace_back(std::exchange(coupling.heldWait, nullptr),
                              Answer::reply(requestOf(coupling)));
      // The new device's call now stays open until AcceptCoupling or CancelCoupling takes it out
      // of the entry.
      coupling.heldRequest = std::make_shared<HeldAnswer>();
      answer = Answer::holdFor(coupling.heldRequest, options.couplingHold,
                               noOutcome<pb::RequestCouplingResponse>());
    }
    deliver(std::move(deliveries));
    return answer;
  });

  handlers.emplace(service + "AcceptCoupling", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::AcceptCouplingRequest>();
    // The answer is an Empty message without a status field, so failures here and in
    // CancelCoupling travel as gRPC status codes.
    if (!request || !callerOf(call)) return Answer::failure(grpc::StatusCode::UNAUTHENTICATED, "");
    Deliveries deliveries;
    {
      std::lock_guard lock(mutex);
      const auto it = couplings.find(request->transaction_id());
      if (it == couplings.end()) return Answer::failure(grpc::StatusCode::NOT_FOUND, "");
      Coupling& coupling = it->second;
      // The flag and the data are set under one lock, so GetCouplingData cannot see `accepted`
      // without the values that go with it.
      coupling.accepted = true;
      coupling.kek = decodedBytes(request->kek());
      coupling.syncData = decodedBytes(request->sync_data());
      coupling.deviceKeySignature = request->device_key_sig();
      // The held request learns only that it was accepted; the key and the data are fetched
      // through GetCouplingData. If no request is held at this moment the slot is null, and the
      // stored flag still tells a later fetch.
      deliveries.emplace_back(
          std::exchange(coupling.heldRequest, nullptr),
          Answer::reply(outcome<pb::RequestCouplingResponse>(
              pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED)));
    }
    deliver(std::move(deliveries));
    return Answer::reply(std::make_shared<pb::Empty>());
  });

  handlers.emplace(service + "CancelCoupling", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::CancelCouplingRequest>();
    if (!request || !callerOf(call)) return Answer::failure(grpc::StatusCode::UNAUTHENTICATED, "");
    Deliveries deliveries;
    {
      std::lock_guard lock(mutex);
      const auto it = couplings.find(request->transaction_id());
      // An unknown transaction ID is not an error: there is nothing to cancel, and the answer is
      // the same.
      if (it != couplings.end()) {
        Coupling& coupling = it->second;
        // The entry is kept and marked, not erased. A later wait or fetch then gets CANCELED
        // instead of NOT_FOUND with INVALID_TAN.
        coupling.canceled = true;
        // Either side may be waiting, so both slots are emptied and answered. Their response types
        // differ, which is why each has its own reply.
        deliveries.emplace_back(
            std::exchange(coupling.heldWait, nullptr),
            Answer::reply(outcome<pb::WFCRResponse>(pb::RESPONSE_STATUS_OK,
                                                    pb::REQUEST_COUPLING_RESPONSE_TYPE_CANCELED)));
        deliveries.emplace_back(
            std::exchange(coupling.heldRequest, nullptr),
            Answer::reply(outcome<pb::RequestCouplingResponse>(
                pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_CANCELED)));
      }
    }
    deliver(std::move(deliveries));
    return Answer::reply(std::make_shared<pb::Empty>());
  });

  handlers.emplace(service + "GetCouplingData", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::GetCouplingDataRequest>();
    if (!request || !serverSecretFor(request->application_secret())) {
      return Answer::reply(
          outcome<pb::GetCouplingDataResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED, std::nullopt));
    }
    std::lock_guard lock(mutex);
    const auto it = couplings.find(request->transaction_id());
    if (it == couplings.end()) {
      return Answer::reply(outcome<pb::GetCouplingDataResponse>(
          pb::RESPONSE_STATUS_NOT_FOUND, pb::REQUEST_COUPLING_RESPONSE_TYPE_INVALID_TAN));
    }
    const Coupling& coupling = it->second;
    // As in WaitForCouplingRequest, a cancel is tested first and wins over an earlier accept.
    if (coupling.canceled) {
      return Answer::reply(outcome<pb::GetCouplingDataResponse>(
          pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_CANCELED));
    }
    // Asked before the existing device decided: OK with no outcome, so the client can ask again.
    if (!coupling.accepted) return noOutcome<pb::GetCouplingDataResponse>();
    auto response = outcome<pb::GetCouplingDataResponse>(
        pb::RESPONSE_STATUS_OK, pb::REQUEST_COUPLING_RESPONSE_TYPE_ACCEPTED);
    // Read without being consumed, so a client that lost the answer can fetch the same data once
    // more.
    response->set_kek(coupling.kek);
    response->set_sync_data(coupling.syncData);
    response->set_dev_key_sig(coupling.deviceKeySignature);
    return Answer::reply(std::move(response));
  });

  handlers.emplace(service + "AddCoupledDevice", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::AddCoupledDeviceRequest>();
    auto response = std::make_shared<pb::AddCoupledDeviceResponse>();
    if (!request || !serverSecretFor(request->application_secret())) {
      response->set_response_status(pb::RESPONSE_STATUS_UNAUTHORIZED);
      return Answer::reply(std::move(response));
    }
    // Held from the check of the coupling to the announcement, so that no other call sees the
    // device half added.
    std::lock_guard lock(mutex);
    const auto it = couplings.find(request->transaction_id());
    const auto& device = request->device();
    // A device joins only through an accepted coupling. An empty device GUID is refused because it
    // forms half of the DeviceKey.
    if (it == couplings.end() || !it->second.accepted || device.guid().empty()) {
      response->set_response_status(pb::RESPONSE_STATUS_BAD_REQUEST);
      return Answer::reply(std::move(response));
    }
    // The device's key must carry the account key's signature.
    if (const auto key = accountKeyOf(*this, request->account_guid());
        key && !rsaSignatureVerifies(*key, device.public_key(), device.pk_sign())) {
      response->set_response_status(pb::RESPONSE_STATUS_BAD_REQUEST);
      return Answer::reply(std::move(response));
    }
    const DeviceKey added{request->account_guid(), device.guid()};
    // A repeated call overwrites the pass token and the info under the same key, so a retry does
    // not add a second device.
    devices.insert_or_assign(added, device.passtoken());
    deviceInfos.insert_or_assign(added, deviceInfoOf(device));
    // The new device is passed as the changer too, which leaves it out of the recipients: the
    // account's other devices are told, the device itself is not.
    announceDevice(pb::CONTROL_MESSAGE_DEVICE_CREATED, added, added);
    response->set_response_status(pb::RESPONSE_STATUS_OK);
    response->set_device_guid(device.guid());
    return Answer::reply(std::move(response));
  });
}

}  // namespace mervo::backend
