// The account procedures the backend answers for real: registration with its device, the look-up
// by account ID, the confirmation code and the deletion.
#include "local_backend_impl.h"

#include "net/mervo/pb/account_service.pb.h"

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
    record.confirmed = account.phone().empty() && account.email().empty();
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
    // Hashed phone numbers and e-mail addresses are not kept here: only account IDs are found.
    if (request->identification_type() == pb::ACCOUNT_IDENTIFICATION_TYPE_MERVO_ID) {
      std::lock_guard lock(mutex);
      for (const auto& [guid, record] : accounts) {
        if (record.accountId != request->identification_data()) continue;
        pb::Account account;
        account.ParseFromString(record.account);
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

  handlers.emplace(service + "ConfirmAccount", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::AccountConfirmationRequest>();
    auto response = std::make_shared<pb::AccountConfirmationResponse>();
    const auto caller = callerOf(call);
    if (!request || !caller) return withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED);
    std::lock_guard lock(mutex);
    const auto record = accounts.find(caller->accountGuid);
    if (record == accounts.end()) return withStatus(response, pb::RESPONSE_STATUS_NOT_FOUND);
    if (request->confirmation_code() == options.confirmationCode) record->second.confirmed = true;
    response->set_confirmed(record->second.confirmed);
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(service + "DeleteAccount", [this](const JournalEntry& call) {
    auto response = std::make_shared<pb::DeleteAccountResponse>();
    const auto caller = callerOf(call);
    if (!caller) return withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED);
    std::lock_guard lock(mutex);
    accounts.erase(caller->accountGuid);
    std::erase_if(devices,
                  [&](const auto& entry) { return entry.first.first == caller->accountGuid; });
    std::erase_if(tokens, [&](const auto& entry) {
      return entry.second.owner.accountGuid == caller->accountGuid;
    });
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });
}

}  // namespace mervo::backend
