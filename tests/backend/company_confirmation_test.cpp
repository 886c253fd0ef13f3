// The companies of the business tenants and the confirmation of phone numbers and e-mail
// addresses, called as clients call them.
#include "api/grpc/company_service_client.h"
#include "api/grpc/confirmation_service_client.h"
#include "backend/backend_client_fixture.h"

#include "net/mervo/pb/company.pb.h"

#include <QTemporaryDir>

namespace mervo::company_confirmation_test {
namespace {

using namespace std::chrono_literals;
using test::BackendClientTest;
using test::ClientDevice;
using test::runTask;

// A backend that keeps its state in a snapshot file, for restarts.
class SnapshotBackendTest : public BackendClientTest {
 protected:
  // Adds the snapshot file to the base fixture's options. Both the first start and a restart have
  // to use the same path, or the restarted backend would find no state.
  backend::BackendOptions backendOptions() const override {
    backend::BackendOptions options = BackendClientTest::backendOptions();
    options.snapshotFile = file;
    return options;
  }

  // The port is read from the present server before the new start, so the backend comes back where
  // it was. What a test sees afterwards of its earlier data has come through the snapshot file.
  void restartBackend() {
    backend::BackendOptions options = backendOptions();
    options.port = server->port();
    startBackend(options);
  }

  // Must stay declared before the file path, whose initializer uses it: members are initialized in
  // the order of their declaration. The directory is deleted with the fixture, so no snapshot
  // passes from one test to the next.
  QTemporaryDir directory;
  std::string file = directory.filePath(QStringLiteral("backend.snapshot")).toStdString();
};

class CompanyTest : public SnapshotBackendTest {
 protected:
  // The GUID is new on each call, so a test that compares the record later has to keep the object
  // it handed to the server.
  static pb::Company company() {
    pb::Company record;
    record.set_guid(newGuid("201"));
    record.set_name("Example Ltd");
    record.set_user_data_key(R"({"data":"c2VhbGVk","iv":"aXY="})");
    record.mutable_mdm_config()->set_disable_backups(pb::FLAG_ENABLED);
    return record;
  }

  // An entry has a GUID of its own beside the account's, and removals name the entry's. The data
  // is the same for all entries made here, so a test that wants a visible change has to replace
  // it.
  static pb::CompanyContact entry(const std::string& accountGuid) {
    pb::CompanyContact contact;
    contact.set_entry_guid(newGuid("21"));
    contact.set_account_guid(accountGuid);
    contact.set_data(R"({"data":"ZW50cnk=","iv":"aXY="})");
    return contact;
  }

  // Without a time the request leaves last_check unset, which asks for the whole directory; with
  // one it asks for the changes since. A failed call is recorded and gives an empty result,
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  GrpcResult<pb::CompanyContactsResponse> contacts(
      const ClientDevice& device, std::optional<std::chrono::system_clock::time_point> since) {
    pb::CompanyContactsRequest request;
    if (since) *request.mutable_last_check() = timestampAt(*since);
    const auto answer =
        runTask(CompanyServiceClient(*channel).getCompanyContacts(request, as(device)));
    EXPECT_TRUE(answer && answer->ok());
    return answer ? *answer : GrpcResult<pb::CompanyContactsResponse>{};
  }

  // Keeps the order and any duplicates of the answer, so that callers can still notice an entry
  // sent twice.
  static std::vector<std::string> entryGuids(const pb::CompanyContactsResponse& response) {
    std::vector<std::string> guids;
    for (const auto& contact : response.contacts()) guids.push_back(contact.entry_guid());
    return guids;
  }
};

TEST_F(CompanyTest, OnlyTheAccountsOfTheCompanysTenantGetItsRecord) {
  const ClientDevice member = registerAccount({}, {}, pb::TENANT_TYPE_BA);
  const ClientDevice outsider = registerAccount();
  const pb::Company record = company();
  server->setCompany("ba", record);

  struct Case {
    const char* name;
    const ClientDevice& device;
    pb::ResponseStatus status;
  };
  for (const Case& c : {Case{"member", member, pb::RESPONSE_STATUS_OK},
                        Case{"another tenant", outsider, pb::RESPONSE_STATUS_NOT_FOUND}}) {
    SCOPED_TRACE(c.name);
    CompanyServiceClient client(*channel);
    const auto info = runTask(client.getCompanyInfo({}, as(c.device)));
    ASSERT_TRUE(info && info->ok());
    EXPECT_EQ(info->response.response_status(), c.status);
    // An unset company field reads as an empty message and serializes to an empty string, so for
    // the outsider this also shows that no part of the record came along with NOT_FOUND.
    EXPECT_EQ(info->response.company().SerializeAsString(),
              c.status == pb::RESPONSE_STATUS_OK ? record.SerializeAsString() : std::string());
    const auto directory = contacts(c.device, std::nullopt);
    // The status stands in the response: the gRPC call itself succeeds for the outsider too, which
    // contacts() has already checked.
    EXPECT_EQ(directory.response.response_status(), c.status);
    const auto material = runTask(client.requestCompanyEncryptionInfo({}, as(c.device)));
    ASSERT_TRUE(material && material->ok());
    EXPECT_EQ(material->response.response_status(), c.status);
  }
  // Without a token the call is refused, as every call of a signed-in client.
  const auto refused = runTask(CompanyServiceClient(*channel).getCompanyInfo({}));
  ASSERT_TRUE(refused && refused->ok());
  // The refusal for the missing token also arrives as a response status on a call that is ok() for
  // gRPC.
  EXPECT_EQ(refused->response.response_status(), pb::RESPONSE_STATUS_UNAUTHORIZED);
}

TEST_F(CompanyTest, TheDirectoryComesWholeWithoutATimeAndAsItsChangesSinceOne) {
  const ClientDevice member = registerAccount({}, {}, pb::TENANT_TYPE_BA);
  server->setCompany("ba", company());
  const pb::CompanyContact kept = entry(newGuid("0"));
  const pb::CompanyContact changed = entry(newGuid("0"));
  const pb::CompanyContact removed = entry(newGuid("0"));
  for (const auto& contact : {kept, changed, removed}) server->setCompanyContact("ba", contact);
  // The time is taken after the first three entries and before the changes below, so it divides
  // them: "kept" lies wholly before it, while the new data, the removal and "added" come after.
  const auto lastCheck = std::chrono::system_clock::now();
  // The copy keeps the entry GUID, so setting it replaces the entry instead of adding a second
  // one.
  pb::CompanyContact renamed = changed;
  renamed.set_data(R"({"data":"bmV3","iv":"aXY="})");
  server->setCompanyContact("ba", renamed);
  EXPECT_TRUE(server->removeCompanyContact("ba", removed.entry_guid()));
  // The entry is already gone, so a second removal reports false.
  EXPECT_FALSE(server->removeCompanyContact("ba", removed.entry_guid()));
  const pb::CompanyContact added = entry(newGuid("0"));
  server->setCompanyContact("ba", added);

  struct Case {
    const char* name;
    std::optional<std::chrono::system_clock::time_point> since;
    std::set<std::string> contacts, deleted;
  };
  // The expected sets follow one entry each way. "kept" is missing since the last check because it
  // did not change, but appears an hour earlier. "removed" is listed as deleted whenever the time
  // lies before its removal, yet not in the whole directory, where there is nothing older to
  // correct.
  const Case cases[] = {
      {"whole", std::nullopt, {kept.entry_guid(), changed.entry_guid(), added.entry_guid()}, {}},
      {"since the last check",
       lastCheck,
       {changed.entry_guid(), added.entry_guid()},
       {removed.entry_guid()}},
      {"since before all",
       lastCheck - 1h,
       {kept.entry_guid(), changed.entry_guid(), added.entry_guid()},
       {removed.entry_guid()}},
      {"since after all", std::chrono::system_clock::now() + 1h, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = contacts(member, c.since);
    EXPECT_EQ(answer.response.response_status(), pb::RESPONSE_STATUS_OK);
    const auto guids = entryGuids(answer.response);
    EXPECT_EQ(std::set<std::string>(guids.begin(), guids.end()), c.contacts);
    // The set above would hide an entry sent twice; comparing the count of the raw list shows it.
    // With a duplicate of "added", for example, the set has 2 members but the list 3.
    EXPECT_EQ(guids.size(), c.contacts.size());
    EXPECT_EQ(std::set<std::string>(answer.response.deleted_entry_guids().begin(),
                                    answer.response.deleted_entry_guids().end()),
              c.deleted);
    for (const auto& contact : answer.response.contacts()) {
      if (contact.entry_guid() == changed.entry_guid()) {
        // Wherever the changed entry appears, it must have the new data and not that of its first
        // setting.
        EXPECT_EQ(contact.SerializeAsString(), renamed.SerializeAsString());
      }
    }
  }
}

TEST_F(CompanyTest, TheKeyMaterialReachesEveryDeviceOfTheMemberAsAnInternalMessage) {
  const ClientDevice member = registerAccount({}, {}, pb::TENANT_TYPE_BA);
  const ClientDevice memberPhone = otherDevice(member);
  const ClientDevice colleague = registerAccount({}, {}, pb::TENANT_TYPE_BA);
  server->setCompany("ba", company());
  pb::ChatMessage material = message(member, member.account, "102");
  // The sender differs from the member who asks, so the check below can tell that delivery keeps
  // the material's own sender.
  material.set_sender_guid("0:{00000000-0000-0000-0000-000000000000}");
  material.set_legacy_data("key material encrypted for the member");
  server->setCompanyKeyMessage("ba", member.account, material);

  const auto asked =
      runTask(CompanyServiceClient(*channel).requestCompanyEncryptionInfo({}, as(member)));
  ASSERT_TRUE(asked && asked->ok());
  EXPECT_EQ(asked->response.response_status(), pb::RESPONSE_STATUS_OK);
  // Holds the GUID seen on the first device; the second device must show the same one, as both get
  // one message.
  std::string firstGuid;
  for (const ClientDevice* device : {&member, &memberPhone}) {
    const auto got = take(*device);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].guid().starts_with("102:"));
    // The delivered message has a GUID of its own with the same "102:" prefix, not the one that
    // the material was set with.
    EXPECT_NE(got[0].guid(), material.guid());
    EXPECT_EQ(got[0].target_guid(), member.account);
    EXPECT_EQ(got[0].legacy_data(), material.legacy_data());
    EXPECT_EQ(got[0].sender_guid(), material.sender_guid());
    EXPECT_TRUE(got[0].has_date_sent());
    if (firstGuid.empty()) firstGuid = got[0].guid();
    EXPECT_EQ(got[0].guid(), firstGuid);
  }
  // A member without material gets the answer, and nothing else.
  const auto other =
      runTask(CompanyServiceClient(*channel).requestCompanyEncryptionInfo({}, as(colleague)));
  ASSERT_TRUE(other && other->ok());
  EXPECT_EQ(other->response.response_status(), pb::RESPONSE_STATUS_OK);
  // The status is OK for the colleague as well, so the empty mailbox is what shows that there was
  // no material.
  EXPECT_EQ(server->mailboxSize(colleague.account, colleague.device), 0u);
}

TEST_F(CompanyTest, TheCompanyAndItsDirectoryOutliveARestart) {
  const ClientDevice member = registerAccount({}, {}, pb::TENANT_TYPE_BA);
  const pb::Company record = company();
  server->setCompany("ba", record);
  const pb::CompanyContact kept = entry(newGuid("0"));
  const pb::CompanyContact removed = entry(newGuid("0"));
  server->setCompanyContact("ba", kept);
  server->setCompanyContact("ba", removed);
  // The removal is made before the restart, so the backend has to save the fact of it and not just
  // drop the entry; otherwise clients asking for changes later would keep a stale contact.
  server->removeCompanyContact("ba", removed.entry_guid());
  pb::ChatMessage material = message(member, member.account, "102");
  server->setCompanyKeyMessage("ba", member.account, material);

  restartBackend();
  // The member does not register again: the account and its sign-in have to come through the
  // restart for this call to be answered.
  const auto info = runTask(CompanyServiceClient(*channel).getCompanyInfo({}, as(member)));
  ASSERT_TRUE(info && info->ok());
  EXPECT_EQ(info->response.company().SerializeAsString(), record.SerializeAsString());
  const auto whole = contacts(member, std::nullopt);
  EXPECT_EQ(entryGuids(whole.response), std::vector<std::string>{kept.entry_guid()});
  const auto since = contacts(member, std::chrono::system_clock::now() - 1h);
  ASSERT_EQ(since.response.deleted_entry_guids_size(), 1);
  EXPECT_EQ(since.response.deleted_entry_guids(0), removed.entry_guid());
  ASSERT_TRUE(runTask(CompanyServiceClient(*channel).requestCompanyEncryptionInfo({}, as(member))));
  // The answer alone would be OK without material too, as for the colleague above, so the mailbox
  // has to show that the key message was saved.
  EXPECT_EQ(server->mailboxSize(member.account, member.device), 1u);
}

class ConfirmationTest : public SnapshotBackendTest {
 protected:
  // Returns the whole response because the code's id in it is needed for confirm(). A failed call
  // is recorded and gives an empty response, whose id is empty.
  pb::SendContactConfirmationCodeResponse sendCode(const ClientDevice& device, pb::SearchType type,
                                                   const std::string& info) {
    pb::SendContactConfirmationCodeRequest request;
    request.set_contact_type(type);
    request.set_contact_info(info);
    request.set_language("en");
    const auto answer =
        runTask(ContactConfirmationServiceClient(*channel).sendContactConfirmationCode(request,
                                                                                       as(device)));
    EXPECT_TRUE(answer && answer->ok());
    return answer ? answer->response : pb::SendContactConfirmationCodeResponse();
  }

  // A failed call gives UNSPECIFIED, which matches none of the statuses the tests expect.
  pb::ResponseStatus confirm(const ClientDevice& device, const std::string& id, pb::SearchType type,
                             const std::string& code) {
    pb::ConfirmContactRequest request;
    request.set_confirmation_code(code);
    request.set_conformation_code_id(id);
    request.set_contact_type(type);
    const auto answer =
        runTask(ContactConfirmationServiceClient(*channel).confirmContact(request, as(device)));
    EXPECT_TRUE(answer && answer->ok());
    return answer ? answer->response.response_status() : pb::RESPONSE_STATUS_UNSPECIFIED;
  }
};

TEST_F(ConfirmationTest, AConfirmedContactBecomesTheAccountsOwnAndEachCodeConfirmsOnce) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();

  // Nothing to send a code to.
  EXPECT_EQ(sendCode(a, pb::SEARCH_TYPE_PHONE, "").response_status(),
            pb::RESPONSE_STATUS_BAD_REQUEST);
  // A code can go to a phone number or an e-mail address; this kind of search has no such
  // destination, even though its text is not empty.
  EXPECT_EQ(sendCode(a, pb::SEARCH_TYPE_MERVO_ID, "ABCDEFGH").response_status(),
            pb::RESPONSE_STATUS_BAD_REQUEST);

  const auto phone = sendCode(a, pb::SEARCH_TYPE_PHONE, "+41791230000");
  ASSERT_EQ(phone.response_status(), pb::RESPONSE_STATUS_OK);
  ASSERT_FALSE(phone.confirmation_code_id().empty());
  const std::string id = phone.confirmation_code_id();
  struct Case {
    const char* name;
    const ClientDevice& device;
    std::string id;
    pb::SearchType type;
    std::string code;
    pb::ResponseStatus status;
  };
  // The order matters. The rows before "right code" are refused and must leave the code usable, so
  // that the same id and code then succeed; that success uses the code up, and the identical last
  // row finds nothing. Another account gets the same NOT_FOUND as an unknown id, so it does not
  // learn that the code exists.
  const Case cases[] = {
      {"wrong code", a, id, pb::SEARCH_TYPE_PHONE, "000000", pb::RESPONSE_STATUS_BAD_REQUEST},
      {"other kind", a, id, pb::SEARCH_TYPE_EMAIL, "123456", pb::RESPONSE_STATUS_BAD_REQUEST},
      {"unknown id", a, "unknown", pb::SEARCH_TYPE_PHONE, "123456", pb::RESPONSE_STATUS_NOT_FOUND},
      {"another account", b, id, pb::SEARCH_TYPE_PHONE, "123456", pb::RESPONSE_STATUS_NOT_FOUND},
      {"right code", a, id, pb::SEARCH_TYPE_PHONE, "123456", pb::RESPONSE_STATUS_OK},
      {"used code", a, id, pb::SEARCH_TYPE_PHONE, "123456", pb::RESPONSE_STATUS_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(confirm(c.device, c.id, c.type, c.code), c.status);
  }

  // The look-up by the phone number's bcrypt text now finds the account.
  EXPECT_EQ(accountWithPhone("+41791230000"), a.account);
}

TEST_F(ConfirmationTest, ACodeSentBeforeARestartStillConfirms) {
  const ClientDevice a = registerAccount();
  const auto sent = sendCode(a, pb::SEARCH_TYPE_EMAIL, "Me@Example.org");
  ASSERT_EQ(sent.response_status(), pb::RESPONSE_STATUS_OK);
  restartBackend();
  // The id comes from the answer given before the restart, so the pending code has to be in the
  // snapshot. The code expected for an e-mail address here is "1234", where the phone test uses
  // "123456".
  EXPECT_EQ(confirm(a, sent.confirmation_code_id(), pb::SEARCH_TYPE_EMAIL, "1234"),
            pb::RESPONSE_STATUS_OK);
}

}  // namespace
}  // namespace mervo::company_confirmation_test
