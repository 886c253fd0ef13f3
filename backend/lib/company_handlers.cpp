// The company of each business tenant: its record, its directory with the changes since a time,
// and the key material that a member asks to be sent again, as the test put them in.
#include "local_backend_impl.h"

#include "net/mervo/pb/account.pb.h"
#include "net/mervo/pb/company_service.pb.h"

namespace mervo::backend {

namespace pb = ::net::mervo::pb;

namespace {

constexpr char kCompanyService[] = "/net.mervo.pb.CompanyService/";

}  // namespace

std::string LocalBackend::Impl::tenantOf(const std::string& accountGuid) const {
  const auto record = accounts.find(accountGuid);
  if (record == accounts.end()) return {};
  pb::Account account;
  account.ParseFromString(record->second.account);
  return account.tenant().label();
}

void LocalBackend::Impl::installCompanyHandlers() {
  const std::string service = kCompanyService;

  // The caller's company; null when the caller's account is gone (`gone` set) or its tenant has
  // no company.
  auto companyOf = [this](const TokenOwner& caller, bool& gone) -> const CompanyRecord* {
    gone = !accounts.contains(caller.accountGuid);
    if (gone) return nullptr;
    const auto company = companies.find(tenantOf(caller.accountGuid));
    return company == companies.end() || company->second.company.empty() ? nullptr
                                                                         : &company->second;
  };

  handlers.emplace(service + "GetCompanyInfo", [=, this](const JournalEntry& call) {
    return forCaller(call, service + "GetCompanyInfo", [&](const TokenOwner& caller) {
      auto response = std::make_shared<pb::CompanyInfoResponse>();
      bool gone = false;
      const CompanyRecord* company = companyOf(caller, gone);
      if (gone) return withStatus(pb::RESPONSE_STATUS_GONE, response);
      if (!company) return withStatus(pb::RESPONSE_STATUS_NOT_FOUND, response);
      response->mutable_company()->ParseFromString(company->company);
      return withStatus(pb::RESPONSE_STATUS_OK, response);
    });
  });

  handlers.emplace(service + "GetCompanyContacts", [=, this](const JournalEntry& call) {
    const auto* request = call.request<pb::CompanyContactsRequest>();
    return forCaller(call, service + "GetCompanyContacts", [&](const TokenOwner& caller) {
      auto response = std::make_shared<pb::CompanyContactsResponse>();
      if (!request) return withStatus(pb::RESPONSE_STATUS_BAD_REQUEST, response);
      bool gone = false;
      const CompanyRecord* company = companyOf(caller, gone);
      if (gone) return withStatus(pb::RESPONSE_STATUS_GONE, response);
      if (!company) return withStatus(pb::RESPONSE_STATUS_NOT_FOUND, response);
      // Without a time the whole directory; with one, what changed from then on. A change at the
      // very time of the last look-up comes again rather than never.
      std::optional<std::chrono::system_clock::time_point> since;
      if (request->has_last_check()) since = timeOf(request->last_check());
      for (const auto& [entryGuid, entry] : company->directory) {
        if (since && entry.changed < *since) continue;
        if (entry.removed) {
          if (since) response->add_deleted_entry_guids(entryGuid);
        } else {
          response->add_contacts()->ParseFromString(entry.contact);
        }
      }
      return withStatus(pb::RESPONSE_STATUS_OK, response);
    });
  });

  handlers.emplace(service + "RequestCompanyEncryptionInfo", [=, this](const JournalEntry& call) {
    return forCaller(call, service + "RequestCompanyEncryptionInfo", [&](const TokenOwner& caller) {
      using Response = pb::CompanyEncryptionResponse;
      bool gone = false;
      const CompanyRecord* company = companyOf(caller, gone);
      if (gone) return withStatus<Response>(pb::RESPONSE_STATUS_GONE);
      if (!company) return withStatus<Response>(pb::RESPONSE_STATUS_NOT_FOUND);
      // The material comes as a message of its own; the answer only says it is on its way.
      const auto material = company->keyMessages.find(caller.accountGuid);
      if (material != company->keyMessages.end()) {
        pb::ChatMessage message;
        message.ParseFromString(material->second);
        message.set_guid(newGuid("102"));
        message.set_target_guid(caller.accountGuid);
        setTime(message.mutable_date_sent(), std::chrono::system_clock::now());
        post(message, devicesOf(caller.accountGuid));
      }
      return withStatus<Response>(pb::RESPONSE_STATUS_OK);
    });
  });
}

}  // namespace mervo::backend
