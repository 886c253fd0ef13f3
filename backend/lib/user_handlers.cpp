// The user look-ups (public records by GUID, the search by bcrypt texts) and the private index,
// whose entries are kept exactly as the client signed them.
#include "local_backend_impl.h"

#include "backend_crypto.h"

#include "net/mervo/pb/account_service.pb.h"
#include "net/mervo/pb/private_index_service.pb.h"
#include "net/mervo/pb/user_service.pb.h"

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

constexpr char kIndexService[] = "/net.mervo.pb.PrivateIndexService/";

// Strips blanks, tabs and line ends at both ends only. For " ab " first is 1 and the last kept
// position 2, so 2 - 1 + 1 = 2 characters remain; a text of nothing else gives an empty string.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// bcrypt costs time on purpose; every (phrase, salt) pair is computed once.
std::optional<std::string> cachedBcrypt(const std::string& phrase, const std::string& salt) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, std::optional<std::string>> cache;
  {
    // The lock is dropped before the slow hash, so other look-ups go on meanwhile. Two threads may
    // then compute the same new pair; emplace keeps the first result. A failed hash is cached too,
    // as an empty optional.
    std::lock_guard lock(mutex);
    if (const auto it = cache.find({phrase, salt}); it != cache.end()) return it->second;
  }
  std::optional<std::string> result = bcryptTextOf(phrase, salt);
  std::lock_guard lock(mutex);
  cache.emplace(std::pair(phrase, salt), result);
  return result;
}

// Folds every type but BA, an unset one included, into DEFAULT. SearchUser folds the searched type
// the same way, so the two can be compared directly.
pb::TenantType tenantTypeOf(const pb::Account& account) {
  return account.tenant().type() == pb::TENANT_TYPE_BA ? pb::TENANT_TYPE_BA
                                                       : pb::TENANT_TYPE_DEFAULT;
}

}  // namespace

std::string contactOf(const pb::Account& account, bool phone) {
  std::string value = trimmed(phone ? account.phone() : account.email());
  if (!phone) {
    // std::tolower is undefined for negative values, which a plain char may hold for bytes above
    // 127.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return value;
}

// A bcrypt text cannot be turned back into a contact, so the account's own contact is hashed under
// the searcher's salt and the texts are compared. An account without that contact, an empty salt
// or a failed hash never matches.
bool matchesHashed(const pb::Account& account, bool phone, const std::string& salt,
                   const std::string& bcryptText) {
  const std::string value = contactOf(account, phone);
  if (value.empty() || salt.empty()) return false;
  const auto expected = cachedBcrypt(value, salt);
  return expected && *expected == trimmed(bcryptText);
}

// Registers one handler per full method path. Each turns away an unknown caller first, then
// answers BAD_REQUEST if the call holds no request of the expected type, and only then locks the
// mutex, which it holds while it works on the shared maps.
void LocalBackend::Impl::installUserHandlers() {
  const std::string users = kUserService;
  const std::string index = kIndexService;

  // The public record of an account: its keys as registered, its profile as last published.
  auto userOf = [this](const std::string& guid) -> std::optional<pb::User> {
    // Takes no lock itself: both handlers that use it already hold the mutex.
    const auto record = accounts.find(guid);
    if (record == accounts.end()) return std::nullopt;
    pb::Account account;
    account.ParseFromString(record->second.account);
    pb::UpdateAccountRequest profile;
    profile.ParseFromString(record->second.profile);
    pb::User user;
    user.set_guid(guid);
    user.set_tenant_type(tenantTypeOf(account));
    user.set_account_id(record->second.accountId);
    *user.mutable_public_keys() = account.public_keys();
    // Only fields present in the profile are copied, so that the client can tell an unset field
    // from an empty one.
    if (profile.has_nickname()) user.set_nickname(profile.nickname());
    if (profile.has_profile_image()) user.set_profile_image(profile.profile_image());
    if (profile.has_status_message()) user.set_status_message(profile.status_message());
    if (profile.has_additional_info()) user.set_additional_info(profile.additional_info());
    if (profile.has_additional_public_info()) {
      user.set_additional_public_info(profile.additional_public_info());
    }
    return user;
  };

  handlers.emplace(users + "GetUserInfo", [this, userOf](const JournalEntry& call) {
    const auto* request = call.request<pb::UserInfoRequest>();
    const auto caller = callerOf(call);
    if (!caller) {
      return refusal(call, withStatus<pb::UserInfoResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    }
    if (!request) return withStatus<pb::UserInfoResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
    auto response = std::make_shared<pb::UserInfoResponse>();
    std::lock_guard lock(mutex);
    for (const auto& guid : request->guids()) {
      auto user = userOf(guid);
      // An unknown GUID is left out and the status stays OK, unlike in SearchUser.
      if (!user) continue;
      if (!request->include_profile_images()) user->clear_profile_image();
      // The subscript adds an empty map for a caller without mutes, so even this look-up writes
      // and needs the mutex.
      const auto& mutes = userMutes[caller->accountGuid];
      if (const auto mute = mutes.find(guid); mute != mutes.end()) {
        // The mute belongs to the caller, not to the public record, so it is added here and not in
        // userOf.
        user->mutable_mute_end_date()->ParseFromString(mute->second);
      }
      *response->add_users() = std::move(*user);
    }
    return withStatus(pb::RESPONSE_STATUS_OK, response);
  });

  handlers.emplace(users + "SearchUser", [this, userOf](const JournalEntry& call) {
    const auto* request = call.request<pb::SearchUserRequest>();
    if (!callerOf(call)) {
      return refusal(call, withStatus<pb::SearchUserResponse>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    }
    if (!request) return withStatus<pb::SearchUserResponse>(pb::RESPONSE_STATUS_BAD_REQUEST);
    auto response = std::make_shared<pb::SearchUserResponse>();
    std::lock_guard lock(mutex);
    for (const auto& search : request->user_ids()) {
      const auto tenant =
          search.tenant_type() == pb::TENANT_TYPE_BA ? pb::TENANT_TYPE_BA : pb::TENANT_TYPE_DEFAULT;
      for (const auto& [guid, record] : accounts) {
        pb::Account account;
        account.ParseFromString(record.account);
        // Tested before any hashing, so that accounts of the other tenant type cost no bcrypt run.
        if (tenantTypeOf(account) != tenant) continue;
        bool found = false;
        for (const auto& value : search.search_data()) {
          switch (search.search_type()) {
            case pb::SEARCH_TYPE_PHONE:
            case pb::SEARCH_TYPE_EMAIL:
              found = matchesHashed(account, search.search_type() == pb::SEARCH_TYPE_PHONE,
                                    search.tenant_salt(), value);
              break;
            case pb::SEARCH_TYPE_MERVO_ID:
              // The id is compared without surrounding blanks but with its case; a GUID below must
              // match exactly.
              found = trimmed(value) == record.accountId;
              break;
            case pb::SEARCH_TYPE_GUID:
              found = value == guid;
              break;
            default:
              break;
          }
          // The breaks above leave only the switch; this one ends the loop, so a later value
          // cannot reset found.
          if (found) break;
        }
        if (!found) continue;
        // The answer is keyed by GUID, so an account that several searches find appears once.
        auto user = userOf(guid);
        if (!request->include_profile_images()) user->clear_profile_image();
        (*response->mutable_user_map())[guid] = std::move(*user);
      }
    }
    // One match among all the searches is enough for OK.
    return withStatus(
        response->user_map().empty() ? pb::RESPONSE_STATUS_NOT_FOUND : pb::RESPONSE_STATUS_OK,
        response);
  });

  handlers.emplace(index + "UpdatePrivateIndexEntries", [this](const JournalEntry& call) {
    using Response = pb::UpdatePrivateIndexEntriesResponse;
    const auto* request = call.request<pb::UpdatePrivateIndexEntriesRequest>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    // All entries are checked before any is stored, so one without a GUID rejects the whole
    // request and changes nothing.
    for (const auto& entry : request->private_index_entries()) {
      if (entry.guid().empty()) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    }
    std::lock_guard lock(mutex);
    auto& entries = privateIndex[caller->accountGuid];
    for (const auto& entry : request->private_index_entries()) {
      // Replaces an entry of the same GUID without comparing dates; if a request repeats a GUID,
      // its last entry stays.
      entries.insert_or_assign(entry.guid(), entry.SerializeAsString());
    }
    return withStatus<Response>(pb::RESPONSE_STATUS_OK);
  });

  handlers.emplace(index + "GetPrivateIndexEntries", [this](const JournalEntry& call) {
    using Response = pb::GetPrivateIndexEntriesResponse;
    const auto* request = call.request<pb::GetPrivateIndexEntriesRequest>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    auto response = std::make_shared<Response>();
    std::lock_guard lock(mutex);
    const auto& entries = privateIndex[caller->accountGuid];
    for (const auto& guid : request->guids()) {
      // GUIDs without an entry are left out of the answer, which is still OK.
      if (const auto it = entries.find(guid); it != entries.end()) {
        response->add_private_index_entries()->ParseFromString(it->second);
      }
    }
    return withStatus(pb::RESPONSE_STATUS_OK, response);
  });

  handlers.emplace(index + "GetAllPrivateIndexEntries", [this](const JournalEntry& call) {
    using Response = pb::GetPrivateIndexEntriesResponse;
    const auto* request = call.request<pb::GetAllPrivateIndexEntriesRequest>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    auto response = std::make_shared<Response>();
    std::lock_guard lock(mutex);
    for (const auto& [guid, bytes] : privateIndex[caller->accountGuid]) {
      pb::PrivateIndexEntry entry;
      entry.ParseFromString(bytes);
      // An entry without a modification date counts as changed at any time.
      if (request->has_if_modified_since() && entry.has_date_modified() &&
          timeOf(entry.date_modified()) <= timeOf(request->if_modified_since())) {
        // Equal times count as unchanged: with a limit of 1000, an entry dated 1000 is skipped and
        // one dated 1001 is sent.
        continue;
      }
      *response->add_private_index_entries() = std::move(entry);
    }
    return withStatus(pb::RESPONSE_STATUS_OK, response);
  });

  handlers.emplace(index + "DeletePrivateIndexEntries", [this](const JournalEntry& call) {
    using Response = pb::DeletePrivateIndexEntriesResponse;
    const auto* request = call.request<pb::DeletePrivateIndexEntriesRequest>();
    const auto caller = callerOf(call);
    if (!caller) return refusal(call, withStatus<Response>(pb::RESPONSE_STATUS_UNAUTHORIZED));
    if (!request) return withStatus<Response>(pb::RESPONSE_STATUS_BAD_REQUEST);
    std::lock_guard lock(mutex);
    auto& entries = privateIndex[caller->accountGuid];
    // Erasing an absent GUID does nothing, so a repeated delete also answers OK.
    for (const auto& guid : request->guids()) entries.erase(guid);
    return withStatus<Response>(pb::RESPONSE_STATUS_OK);
  });
}

}  // namespace mervo::backend
