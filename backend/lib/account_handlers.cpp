// The account procedures the backend answers for real: registration with its device, the look-up
// (by account ID, or by the bcrypt text of a phone number or e-mail address), the confirmation
// code, the published profile and the deletion.
#include "local_backend_impl.h"

#include "net/mervo/pb/account_service.pb.h"
#include "net/mervo/pb/device.pb.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

constexpr char kAccountService[] = "/net.mervo.pb.AccountService/";

// Eight characters from an alphabet without look-alikes.
std::string newAccountId() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
  std::string id;
  for (unsigned char byte : bytes) id += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return id;
}

// Six digits, as a text message would carry them.
std::string newConfirmationCode() {
  unsigned char bytes[6];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
  std::string code;
  for (unsigned char byte : bytes) code += static_cast<char>('0' + byte % 10);
  return code;
}

// The device as the device list shows it.
std::string deviceInfoOf(const pb::Device& device) {
  pb::DeviceInfo info;
  info.set_guid(device.guid());
  if (device.has_language()) info.set_language(device.language());
  if (device.has_client_name()) info.set_client_name(device.client_name());
  if (device.has_client_version()) info.set_client_version(device.client_version());
  if (device.has_client_os()) info.set_client_os(device.client_os());
  if (device.has_device_name()) info.set_device_name(device.device_name());
  return info.SerializeAsString();
}

template <class Response>
Answer withStatus(std::shared_ptr<Response> response, pb::ResponseStatus status) {
  response->set_response_status(status);
  return Answer::reply(std::move(response));
}

}  // namespace

void LocalBackend::Impl::installAccountHandlers() {
  const std::string service = kAccountService;

  handlers.emplace(service + "CreateAccount", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::CreateAccountRequest>();
    auto response = std::make_shared<pb::CreateAccountResponse>();
    if (!request || !serverSecretFor(request->application_secret())) {
      return withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED);
    }
    const pb::Account& account = request->account();
    const pb::Device& device = request->device();
    if (account.guid().empty() || device.guid().empty() || device.passtoken().empty()) {
      response->set_status(pb::ACCOUNT_CREATION_STATUS_FAILED_FOR_OTHER_REASONS);
      return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    std::lock_guard lock(mutex);
    // A repeated registration of the same account keeps its account ID.
    AccountRecord& record = accounts[account.guid()];
    if (record.accountId.empty()) record.accountId = newAccountId();
    record.account = account.SerializeAsString();
    devices.insert_or_assign({account.guid(), device.guid()}, device.passtoken());
    deviceInfos.insert_or_assign({account.guid(), device.guid()}, deviceInfoOf(device));
    record.confirmed = account.phone().empty() && account.email().empty();
    if (!record.confirmed && record.confirmationCode.empty()) {
      record.confirmationCode =
          options.confirmationCode.empty() ? newConfirmationCode() : options.confirmationCode;
      if (options.onConfirmationCode) {
        options.onConfirmationCode(account.guid(), record.confirmationCode);
      }
    }
    response->set_account_id(record.accountId);
    response->set_status(
        !account.phone().empty()   ? pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_PHONE_CONFIRMATION
        : !account.email().empty() ? pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_EMAIL_CONFIRMATION
                                   : pb::ACCOUNT_CREATION_STATUS_CREATED_COMPLETE);
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(service + "GetAccountInfo", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::AccountInfoRequest>();
    auto response = std::make_shared<pb::AccountInfoResponse>();
    if (!request || !serverSecretFor(request->application_secret())) {
      return withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED);
    }
    const auto type = request->identification_type();
    if (type == pb::ACCOUNT_IDENTIFICATION_TYPE_UNSPECIFIED) {
      return withStatus(response, pb::RESPONSE_STATUS_NOT_FOUND);
    }
    std::lock_guard lock(mutex);
    for (const auto& [guid, record] : accounts) {
      pb::Account account;
      account.ParseFromString(record.account);
      // A phone number or e-mail address comes as its bcrypt text under the account's tenant salt.
      const bool found =
          type == pb::ACCOUNT_IDENTIFICATION_TYPE_MERVO_ID
              ? record.accountId == request->identification_data()
              : matchesHashed(account, type == pb::ACCOUNT_IDENTIFICATION_TYPE_PHONE,
                              account.tenant().salt(), request->identification_data());
      if (found) {
        auto* info = response->mutable_account_info();
        info->set_guid(guid);
        info->set_account_id(record.accountId);
        info->set_tenant_id(account.tenant().label());
        *info->mutable_public_keys() = account.public_keys();
        return withStatus(response, pb::RESPONSE_STATUS_OK);
      }
    }
    return withStatus(response, pb::RESPONSE_STATUS_NOT_FOUND);
  });

  handlers.emplace(service + "UpdateAccount", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::UpdateAccountRequest>();
    auto response = std::make_shared<pb::UpdateAccountResponse>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
    std::lock_guard lock(mutex);
    const auto record = accounts.find(caller->accountGuid);
    if (record == accounts.end()) return withStatus(response, pb::RESPONSE_STATUS_GONE);
    pb::UpdateAccountRequest profile;
    profile.ParseFromString(record->second.profile);
    // The image stays unless it is sent again.
    const std::string image = profile.profile_image();
    const bool hadImage = profile.has_profile_image();
    profile = *request;
    profile.clear_notify_user_guids();
    if (!request->has_profile_image() && hadImage) profile.set_profile_image(image);
    record->second.profile = profile.SerializeAsString();
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(service + "DeleteProfileImage", [this](const JournalEntry& call) {
    auto response = std::make_shared<pb::DeleteProfileImageResponse>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED));
    std::lock_guard lock(mutex);
    const auto record = accounts.find(caller->accountGuid);
    if (record == accounts.end()) return withStatus(response, pb::RESPONSE_STATUS_GONE);
    pb::UpdateAccountRequest profile;
    profile.ParseFromString(record->second.profile);
    profile.clear_profile_image();
    record->second.profile = profile.SerializeAsString();
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(service + "ConfirmAccount", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::AccountConfirmationRequest>();
    auto response = std::make_shared<pb::AccountConfirmationResponse>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
    std::lock_guard lock(mutex);
    const auto record = accounts.find(caller->accountGuid);
    if (record == accounts.end()) return withStatus(response, pb::RESPONSE_STATUS_NOT_FOUND);
    if (!record->second.confirmed && !record->second.confirmationCode.empty() &&
        request->confirmation_code() == record->second.confirmationCode) {
      record->second.confirmed = true;
    }
    response->set_confirmed(record->second.confirmed);
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(service + "DeleteAccount", [this](const JournalEntry& call) {
    auto response = std::make_shared<pb::DeleteAccountResponse>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED));
    std::lock_guard lock(mutex);
    accounts.erase(caller->accountGuid);
    std::erase_if(devices,
                  [&](const auto& entry) { return entry.first.first == caller->accountGuid; });
    std::erase_if(tokens, [&](const auto& entry) {
      return entry.second.owner.accountGuid == caller->accountGuid;
    });
    std::erase_if(mailboxes,
                  [&](const auto& entry) { return entry.first.first == caller->accountGuid; });
    std::erase_if(privateIndex,
                  [&](const auto& entry) { return entry.first == caller->accountGuid; });
    std::erase_if(deviceInfos,
                  [&](const auto& entry) { return entry.first.first == caller->accountGuid; });
    blockedUsers.erase(caller->accountGuid);
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });
}

}  // namespace mervo::backend
