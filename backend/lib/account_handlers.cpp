// The account procedures the backend answers for real: registration with its device, the look-up
// (by account ID, or by the bcrypt text of a phone number or e-mail address), the confirmation
// code, the published profile and the deletion.
#include "local_backend_impl.h"

#include "net/mervo/pb/account_service.pb.h"
#include "net/mervo/pb/confirmation_service.pb.h"
#include "net/mervo/pb/device.pb.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

// Implements the account and contact-confirmation procedures as handlers stored under their full
// gRPC method path; each takes a journal entry and returns an Answer holding a typed response and
// its status. Registration and look-up are admitted by application secret, the other procedures by
// the caller's token. Accounts and profiles are kept as serialized protobuf bytes, so a handler
// parses, changes and serializes them again, or its change is lost. Registration leaves an account
// with a contact pending, and confirming a contact takes it away from the other accounts that hold
// it.
constexpr char kAccountService[] = "/net.mervo.pb.AccountService/";
constexpr char kConfirmationService[] = "/net.mervo.pb.ContactConfirmationService/";

// Eight characters from an alphabet without look-alikes.
std::string newAccountId() {
  // The alphabet has 32 characters, and `sizeof - 1` leaves out the terminating zero. 256 is a
  // multiple of 32, so each character is equally likely: byte 37 gives 37 % 32 = 5, which is F.
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  unsigned char bytes[8];
  // The buffer is not usable when RAND_bytes fails, so the function throws instead of building an
  // ID from it.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
  std::string id;
  for (unsigned char byte : bytes) id += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return id;
}

// Six digits, as a text message would carry them.
std::string newConfirmationCode(std::size_t length) {
  unsigned char bytes[6];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
  std::string code;
  // The buffer caps the code at 6 digits, whatever length is asked for. A length of 4 uses the
  // first four bytes only; a byte of 137 becomes the digit 7.
  for (std::size_t i = 0; i < length && i < sizeof bytes; ++i) {
    code += static_cast<char>('0' + bytes[i] % 10);
  }
  return code;
}

// A phone number gets a code of 6 digits, an e-mail address one of 4 characters.
std::string codeFor(const BackendOptions& options, bool phone) {
  // A code set in the options is returned as it stands, with no check of its length; a random one
  // is made only when none is set.
  const std::string& fixed = phone ? options.confirmationCode : options.emailConfirmationCode;
  return fixed.empty() ? newConfirmationCode(phone ? 6 : 4) : fixed;
}

}  // namespace

// Copies the descriptive fields of a device and leaves out its passtoken, which registration
// stores separately in `devices`. Optional fields are set only when the device has them, so a
// reader can still tell an absent field from an empty one.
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

namespace {

// Sets the general status on a response and wraps it as the answer. Fields set before, such as the
// more specific creation status, are kept, so handlers fill the response first and call this last.
template <class Response>
Answer withStatus(std::shared_ptr<Response> response, pb::ResponseStatus status) {
  response->set_response_status(status);
  return Answer::reply(std::move(response));
}

}  // namespace

// Looks for another account that holds the phone number or e-mail address, and tells a confirmed
// holder from a pending one. It takes no lock itself; CreateAccount calls it with the mutex held.
std::optional<int> LocalBackend::Impl::usedContact(const pb::Account& account) const {
  const std::string phone = contactOf(account, true);
  const std::string email = contactOf(account, false);
  std::optional<int> found;
  for (const auto& [guid, record] : accounts) {
    // The account's own record is skipped, otherwise a repeated registration would clash with
    // itself.
    if (guid == account.guid()) continue;
    pb::Account other;
    other.ParseFromString(record.account);
    // The phone number is named first when both are in use.
    if (!phone.empty() && contactOf(other, true) == phone) {
      return record.confirmed ? pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED
                              : pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED_PENDING_CONFIRMATION;
    }
    // An e-mail match is only remembered, because a later account may still match the phone
    // number. If the first account shares the e-mail address and the second the phone number, the
    // result is the phone status. Empty contacts are not compared.
    if (!found && !email.empty() && contactOf(other, false) == email) {
      found = record.confirmed
                  ? pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED
                  : pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED_PENDING_CONFIRMATION;
    }
  }
  return found;
}

void LocalBackend::Impl::installAccountHandlers() {
  const std::string service = kAccountService;

  handlers.emplace(service + "CreateAccount", [this](const JournalEntry& call) {
    const auto* request = call.request<pb::CreateAccountRequest>();
    auto response = std::make_shared<pb::CreateAccountResponse>();
    // The account may not exist yet, so the application secret admits this call instead of a
    // caller's token.
    if (!request || !serverSecretFor(request->application_secret())) {
      return withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED);
    }
    const pb::Account& account = request->account();
    const pb::Device& device = request->device();
    // The two GUIDs become map keys and the passtoken is stored for the device, so all three must
    // be present. The check comes before anything is written.
    if (account.guid().empty() || device.guid().empty() || device.passtoken().empty()) {
      response->set_status(pb::ACCOUNT_CREATION_STATUS_FAILED_FOR_OTHER_REASONS);
      return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    std::lock_guard lock(mutex);
    // A contact of a confirmed account is refused. One that a pending account holds is
    // registered again, pending: the first of them to confirm keeps it.
    // Unspecified when the contact is free. A plain value: g++ 12 -O2 takes an empty optional
    // here for an uninitialised one (-Wmaybe-uninitialized).
    const int used = options.uniqueContacts
                         ? usedContact(account).value_or(pb::ACCOUNT_CREATION_STATUS_UNSPECIFIED)
                         : pb::ACCOUNT_CREATION_STATUS_UNSPECIFIED;
    // Only the two statuses of a confirmed holder refuse the call, and they do so before a record
    // is created. The pending variants pass through and are reported in the response further down.
    if (used == pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED ||
        used == pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED) {
      response->set_status(static_cast<pb::AccountCreationStatus>(used));
      return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    // A repeated registration of the same account keeps its account ID.
    AccountRecord& record = accounts[account.guid()];
    // Indexing the map creates an empty record for an unknown GUID, so an empty account ID marks a
    // first registration.
    if (record.accountId.empty()) record.accountId = newAccountId();
    record.account = account.SerializeAsString();
    // The key is the pair of account and device GUID: registering again from the same device
    // replaces its passtoken, while another device gets an entry of its own.
    devices.insert_or_assign({account.guid(), device.guid()}, device.passtoken());
    deviceInfos.insert_or_assign({account.guid(), device.guid()}, deviceInfoOf(device));
    // Without a phone number and an e-mail address there is nothing to confirm, so such an account
    // is complete at once.
    record.confirmed = account.phone().empty() && account.email().empty();
    // A code that exists is kept when the registration is repeated, so one already handed out
    // still matches.
    if (!record.confirmed && record.confirmationCode.empty()) {
      // With both contacts present the code is of the phone kind, in line with the pending status
      // reported below.
      record.confirmationCode = codeFor(options, !account.phone().empty());
      if (options.onConfirmationCode) {
        // The callback runs while the mutex is held, so it must not wait for another call that
        // needs the same mutex.
        options.onConfirmationCode(account.guid(), record.confirmationCode);
      }
    }
    response->set_account_id(record.accountId);
    // The first matching case wins: a contact that another account holds pending, then the phone
    // number, then the e-mail address. An account with both contacts, neither in use, is reported
    // as pending phone confirmation.
    response->set_status(
        used != pb::ACCOUNT_CREATION_STATUS_UNSPECIFIED
            ? static_cast<pb::AccountCreationStatus>(used)
        : !account.phone().empty() ? pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_PHONE_CONFIRMATION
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
    // The accounts are tried one by one, since the salt for a hashed contact comes from the
    // account being compared. A type other than account ID or phone is compared as an e-mail
    // address.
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
    // The lock is taken only after the caller was identified, so another call can delete the
    // account in between.
    if (record == accounts.end()) return withStatus(response, pb::RESPONSE_STATUS_GONE);
    pb::UpdateAccountRequest profile;
    profile.ParseFromString(record->second.profile);
    // The image stays unless it is sent again.
    const std::string image = profile.profile_image();
    // Presence is kept apart from the bytes, so that an image that was never set does not come
    // back as an empty one.
    const bool hadImage = profile.has_profile_image();
    // The request replaces the whole stored profile: a field it leaves out is dropped, except the
    // image, which was copied out above for this reason.
    profile = *request;
    // The list of users to notify is not kept in the stored profile.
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
    // Clearing the field also clears its presence, so the next UpdateAccount without an image has
    // none to carry over. The other profile fields stay.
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
    // A wrong code is not an error status: the call still answers OK, with `confirmed` false. Once
    // the account is confirmed the code is no longer compared, and a repeated call answers true.
    if (!record->second.confirmed && !record->second.confirmationCode.empty() &&
        request->confirmation_code() == record->second.confirmationCode) {
      record->second.confirmed = true;
      pb::Account account;
      account.ParseFromString(record->second.account);
      // If two pending accounts registered the same phone number, the first to confirm reaches
      // this line and the number is cleared from the other.
      releaseContacts(account);
    }
    response->set_confirmed(record->second.confirmed);
    return withStatus(response, pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(service + "DeleteAccount", [this](const JournalEntry& call) {
    auto response = std::make_shared<pb::DeleteAccountResponse>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus(response, pb::RESPONSE_STATUS_UNAUTHORIZED));
    std::lock_guard lock(mutex);
    // Erasing a missing account does nothing, so a repeated deletion that still gets this far
    // answers OK as well.
    accounts.erase(caller->accountGuid);
    // The account GUID is the first half of the key, so this removes the entries of all its
    // devices.
    std::erase_if(devices,
                  [&](const auto& entry) { return entry.first.first == caller->accountGuid; });
    // Tokens are matched by their owner, not by key; this includes tokens issued to the account's
    // other devices.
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

// Clears the owner's phone number and e-mail address from every other account that has them. It
// takes no lock and rewrites records in place; ConfirmAccount calls it with the mutex held.
void LocalBackend::Impl::releaseContacts(const pb::Account& owner) {
  const std::string phone = contactOf(owner, true);
  const std::string email = contactOf(owner, false);
  for (auto& [guid, record] : accounts) {
    if (guid == owner.guid()) continue;
    pb::Account other;
    other.ParseFromString(record.account);
    // The test for an empty contact matters: an owner without a phone number must not count as
    // matching the accounts that have none either.
    const bool phoneTaken = !phone.empty() && contactOf(other, true) == phone;
    const bool emailTaken = !email.empty() && contactOf(other, false) == email;
    if (phoneTaken) other.clear_phone();
    if (emailTaken) other.clear_email();
    // `record` is a reference into the map, so this assignment stores the change; accounts that
    // lost nothing keep their bytes.
    if (phoneTaken || emailTaken) record.account = other.SerializeAsString();
  }
}

// The handlers here capture `service` by copy, because they run after this function has returned
// and pass the method path to `forCaller`.
void LocalBackend::Impl::installConfirmationHandlers() {
  const std::string service = kConfirmationService;

  // A code goes to the phone number or e-mail address (the program prints it); confirming it
  // makes the contact the account's own, so that the look-ups find the account by it.
  handlers.emplace(service + "SendContactConfirmationCode", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::SendContactConfirmationCodeRequest>();
    return forCaller(call, service + "SendContactConfirmationCode", [&](const TokenOwner& caller) {
      auto response = std::make_shared<pb::SendContactConfirmationCodeResponse>();
      // Only these two types are accepted, since ConfirmContact writes the contact to either the
      // phone or the e-mail field.
      if (!request || request->contact_info().empty() ||
          (request->contact_type() != pb::SEARCH_TYPE_PHONE &&
           request->contact_type() != pb::SEARCH_TYPE_EMAIL)) {
        return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
      }
      // The contact is kept with its code, so that ConfirmContact stores the one the code was sent
      // for and takes none from its own request.
      ContactCode sent{caller.accountGuid, request->contact_type(), request->contact_info(),
                       codeFor(options, request->contact_type() == pb::SEARCH_TYPE_PHONE)};
      // The code is handed out before `sent` is moved into the map, as the moved-from object may
      // no longer hold it.
      if (options.onConfirmationCode) options.onConfirmationCode(caller.accountGuid, sent.code);
      const std::string id = newGuid("9");
      contactCodes.insert_or_assign(id, std::move(sent));
      response->set_confirmation_code_id(id);
      return withStatus(response, pb::RESPONSE_STATUS_OK);
    });
  });

  handlers.emplace(service + "ConfirmContact", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::ConfirmContactRequest>();
    return forCaller(call, service + "ConfirmContact", [&](const TokenOwner& caller) {
      auto response = std::make_shared<pb::ConfirmContactResponse>();
      if (!request) return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
      // Another account's code is as unknown as a made-up one.
      const auto sent = contactCodes.find(request->conformation_code_id());
      if (sent == contactCodes.end() || sent->second.accountGuid != caller.accountGuid) {
        return withStatus(response, pb::RESPONSE_STATUS_NOT_FOUND);
      }
      // A mismatch leaves the entry in place, so the client can try again with the same code ID.
      if (request->contact_type() != sent->second.contactType ||
          request->confirmation_code() != sent->second.code) {
        return withStatus(response, pb::RESPONSE_STATUS_BAD_REQUEST);
      }
      const auto record = accounts.find(caller.accountGuid);
      if (record == accounts.end()) return withStatus(response, pb::RESPONSE_STATUS_GONE);
      pb::Account account;
      account.ParseFromString(record->second.account);
      // Only the field of the confirmed type is replaced; the account's other contact stays as it
      // was.
      if (sent->second.contactType == pb::SEARCH_TYPE_PHONE) {
        account.set_phone(sent->second.contactInfo);
      } else {
        account.set_email(sent->second.contactInfo);
      }
      record->second.account = account.SerializeAsString();
      releaseContacts(account);
      // Erasing the entry makes the code good for one success only. It comes last because `sent`
      // points into the map and is read above.
      contactCodes.erase(sent);
      return withStatus(response, pb::RESPONSE_STATUS_OK);
    });
  });
}

}  // namespace mervo::backend
