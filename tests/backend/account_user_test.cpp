// The backend's accounts, tokens, user look-ups and private index, called as clients call them.
#include "api/grpc/coupling_service_client.h"
#include "api/grpc/device_service_client.h"
#include "api/grpc/private_index_service_client.h"
#include "api/grpc/user_service_client.h"
#include "backend/backend_client_fixture.h"
#include "security/bcrypt.h"

namespace mervo::account_user_test {
namespace {

using namespace std::chrono_literals;
using test::BackendClientTest;
using test::ClientDevice;
using test::runTask;

using AccountTest = BackendClientTest;

// Without a phone number or e-mail address there is nothing to confirm, so the account is complete
// at once. With either one it is created as pending and a code waits on the server. All three
// cases run against the same backend with fresh guids.
TEST_F(AccountTest, RegistrationGivesAnEightCharacterIdAndAPendingCodeForPhoneOrEmail) {
  struct Case {
    std::string phone, email;
    pb::AccountCreationStatus status;
  };
  for (const Case& c :
       {Case{"", "", pb::ACCOUNT_CREATION_STATUS_CREATED_COMPLETE},
        Case{"+41791234567", "", pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_PHONE_CONFIRMATION},
        Case{"", "me@example.org",
             pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_EMAIL_CONFIRMATION}}) {
    SCOPED_TRACE(c.phone + c.email);
    pb::Account account;
    account.set_guid(newGuid("0"));
    if (!c.phone.empty()) account.set_phone(c.phone);
    if (!c.email.empty()) account.set_email(c.email);
    pb::Device device;
    device.set_guid(newGuid("2"));
    device.set_passtoken("pass");
    const auto created = createAccount(account, device);
    EXPECT_EQ(created.status(), c.status);
    EXPECT_EQ(created.account_id().size(), 8u);
    EXPECT_EQ(server->accountId(account.guid()), created.account_id());
    // Registration registers the device: it can sign in, and its token names it.
    const std::string token = authorize({account.guid(), device.guid(), "pass", {}});
    const auto owner = server->tokenOwner(token);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->deviceGuid, device.guid());
    // Both sides are booleans: a code must exist exactly when the case gave a contact. The first
    // case therefore checks that there is none.
    EXPECT_EQ(server->confirmationCode(account.guid()).has_value(),
              !c.phone.empty() || !c.email.empty());
  }
}

// The two lengths are checked against a backend with fixed codes and then one with random codes.
// Each block starts its own backend, because the options are handed over at the start, and
// registers its own accounts there.
TEST_F(AccountTest, ACodeFitsItsEntrySixDigitsForAPhoneNumberFourForAnEmailAddress) {
  {
    SCOPED_TRACE("fixed by default");
    startBackend(backendOptions());
    const ClientDevice phone = registerAccount("+41790000011");
    const ClientDevice email = registerAccount({}, "ann@example.org");
    EXPECT_EQ(server->confirmationCode(phone.account), "123456");
    EXPECT_EQ(server->confirmationCode(email.account), "1234");
    // The phone code is refused for an account that has only an e-mail address, so the two fixed
    // codes are not interchangeable.
    EXPECT_FALSE(confirmAccount(email, "123456"));
    EXPECT_TRUE(confirmAccount(email, "1234"));
  }
  {
    SCOPED_TRACE("random when empty");
    backend::BackendOptions options = backendOptions();
    // An empty option asks for a random code. The phone and e-mail codes have separate options, so
    // both are cleared.
    options.confirmationCode.clear();
    options.emailConfirmationCode.clear();
    startBackend(options);
    // Has both contacts and gets six digits below: the phone number decides the length of the
    // code.
    const ClientDevice both = registerAccount("+41790000012", "bob@example.org");
    const ClientDevice email = registerAccount({}, "carl@example.org");
    const auto bothCode = server->confirmationCode(both.account);
    const auto emailCode = server->confirmationCode(email.account);
    // Both are optionals that the next lines dereference, so a missing code must end the test
    // here.
    ASSERT_TRUE(bothCode && emailCode);
    EXPECT_EQ(bothCode->size(), 6u);
    EXPECT_EQ(emailCode->size(), 4u);
    EXPECT_TRUE(confirmAccount(email, *emailCode));
  }
}

TEST_F(AccountTest, EachPendingAccountGetsItsOwnCodeAndOnlyThatOneConfirms) {
  backend::BackendOptions options = backendOptions();
  // Random codes are needed here: with the fixed default both accounts would share one code and
  // the test could not tell them apart.
  options.confirmationCode.clear();
  std::mutex mutex;
  std::map<std::string, std::string> told;  // what a text message would have carried
  // The backend may call this from a server thread while the test reads the map, so both sides
  // take the lock. The map is keyed by account, which lets the test compare what was announced
  // with what the server holds.
  options.onConfirmationCode = [&](const std::string& account, const std::string& code) {
    std::lock_guard lock(mutex);
    told[account] = code;
  };
  startBackend(options);
  const ClientDevice a = registerAccount("+41790000001");
  const ClientDevice b = registerAccount("+41790000002");
  const auto codeA = server->confirmationCode(a.account);
  const auto codeB = server->confirmationCode(b.account);
  ASSERT_TRUE(codeA && codeB);
  EXPECT_EQ(codeA->size(), 6u);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(told[a.account], *codeA);
    EXPECT_EQ(told[b.account], *codeB);
  }

  // Two random codes can happen to be equal, and then b's code would rightly confirm a. The
  // refusal is checked only when they differ.
  if (*codeA != *codeB) {
    EXPECT_FALSE(confirmAccount(a, *codeB));
  }
  EXPECT_TRUE(confirmAccount(a, *codeA));
  // A confirmation uses up the code of that account alone; b is still pending and keeps its own.
  EXPECT_FALSE(server->confirmationCode(a.account));
  EXPECT_TRUE(server->confirmationCode(b.account));
}

// A lifetime of zero makes each token expired when it is issued, so the grace alone decides. With
// one hour the message is accepted and the token still has an owner; with zero the call is refused
// and the owner is gone. The backend is restarted for each case to take the new grace.
TEST_F(AccountTest, AnExpiredTokenPassesOnlyWithinTheGrace) {
  struct Case {
    std::chrono::milliseconds grace;
    bool accepted;
  };
  for (const Case& c : {Case{1h, true}, Case{0ms, false}}) {
    backend::BackendOptions options = backendOptions();
    options.tokenLifetime = 0s;  // expired as soon as it is given
    options.tokenGrace = c.grace;
    startBackend(options);
    const ClientDevice a = registerAccount();
    const auto answer = send(a, message(a, a.account));
    if (c.accepted) {
      EXPECT_TRUE(answer.ok());
      EXPECT_EQ(answer.response.response_status(), pb::RESPONSE_STATUS_OK);
      EXPECT_TRUE(server->tokenOwner(a.token));
    } else {
      // As a real token check refuses it: the client then signs in again.
      EXPECT_EQ(answer.status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
      EXPECT_FALSE(server->tokenOwner(a.token));
    }
  }
}

// Two devices of one account get separate tokens, and each token leads back to its own device. The
// pass token is bound in the same way: the one of the first device does not sign in the second.
TEST_F(AccountTest, ATokenIsBoundToItsDevice) {
  const ClientDevice a = registerAccount();
  const ClientDevice a2 = otherDevice(a);
  EXPECT_EQ(server->tokenOwner(a.token)->deviceGuid, a.device);
  EXPECT_EQ(server->tokenOwner(a2.token)->deviceGuid, a2.device);
  pb::AuthRequest request;
  request.set_application_secret("client-secret");
  request.set_account_id(a.account);
  // Deliberate mismatch: the account is right, but the device is a2 while the pass token below
  // belongs to a.
  request.set_device_id(a2.device);
  request.set_device_token(a.passToken);
  const auto refused = runTask(AuthServiceClient(*channel).authorize(request));
  // The call has to succeed first, since the refusal is carried inside the response, together with
  // the absence of a token.
  ASSERT_TRUE(refused && refused->ok());
  EXPECT_EQ(refused->response.response_status(), pb::RESPONSE_STATUS_UNAUTHORIZED);
  EXPECT_FALSE(refused->response.has_access_token_data());
}

TEST_F(AccountTest, TheDeviceListShowsTheAccountsDevicesAndADeletedOneIsGone) {
  const ClientDevice a = registerAccount();
  const ClientDevice a2 = otherDevice(a);
  const ClientDevice b = registerAccount();
  DeviceServiceClient client(*channel);
  pb::UpdateDeviceRequest update;
  update.set_device_name("Laptop");
  // The request names no device: the one that is signed in, a2, is the one described.
  ASSERT_TRUE(runTask(client.updateDevice(update, as(a2)))->ok());
  const auto listed = runTask(client.getDevices({}, as(a)));
  ASSERT_TRUE(listed && listed->ok());
  ASSERT_EQ(listed->response.device_infos_size(), 2);
  std::map<std::string, std::string> names;
  // Collected by guid, so the checks do not depend on the order in which the server lists the
  // devices.
  for (const auto& info : listed->response.device_infos()) names[info.guid()] = info.device_name();
  // Uses count, because the index operator would add a missing entry and hide that the device was
  // not listed.
  EXPECT_EQ(names.count(a.device), 1u);
  EXPECT_EQ(names[a2.device], "Laptop");

  // Sends something to account a before the deletion, so the empty mailbox of a2 checked below is
  // not empty merely for lack of messages.
  sendOk(b, message(b, a.account));
  pb::DeleteDeviceRequest remove;
  remove.set_device_guid(b.device);  // another account's device
  // For a, a device of another account does not exist: the answer is "not found", the call itself
  // still succeeds and nothing is deleted.
  EXPECT_EQ(runTask(client.deleteDevice(remove, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_NOT_FOUND);
  remove.set_device_guid(a2.device);
  ASSERT_EQ(runTask(client.deleteDevice(remove, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_OK);
  // A deletion reaches beyond the list: the device's mailbox is empty and its token no longer has
  // an owner, so the old token cannot be used to act as that device.
  EXPECT_EQ(server->mailboxSize(a2.account, a2.device), 0u);
  EXPECT_FALSE(server->tokenOwner(a2.token));
  EXPECT_EQ(runTask(client.getDevices({}, as(a)))->response.device_infos_size(), 1);
}

// The notice goes by who made the change and not by which device was changed. When a2 describes
// itself, a and a3 are told. When a renames a3, a2 and a3 are told, so the renamed device hears of
// its own new name while a does not. Device b belongs to another account and hears nothing in
// either case.
TEST_F(AccountTest, AChangedDeviceIsAnnouncedToTheAccountsDevicesButTheOneThatChangedIt) {
  const ClientDevice a = registerAccount();
  const ClientDevice a2 = otherDevice(a);
  const ClientDevice a3 = otherDevice(a);
  const ClientDevice b = registerAccount();
  DeviceServiceClient client(*channel);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string changed;
    std::vector<const ClientDevice*> told, untold;
  };
  const Case cases[] = {
      {"own description",
       [&] {
         pb::UpdateDeviceRequest update;
         update.set_device_name("Laptop");
         ASSERT_TRUE(runTask(client.updateDevice(update, as(a2)))->ok());
       },
       a2.device,
       {&a, &a3},
       {&a2, &b}},
      {"another device renamed",
       [&] {
         pb::SetDeviceNameRequest rename;
         rename.set_device_guid(a3.device);
         rename.set_name("Phone");
         ASSERT_TRUE(runTask(client.setDeviceName(rename, as(a)))->ok());
       },
       a3.device,
       {&a2, &a3},
       {&a, &b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change is a lambda, so a failed ASSERT inside it leaves only the lambda and the loop
    // goes on to the checks below.
    c.change();
    for (const ClientDevice* device : c.told) {
      // Taking the messages empties the mailbox. The cases depend on it: a is told in the first
      // one and must have an empty mailbox in the second.
      const auto got = controls(take(*device), pb::CONTROL_MESSAGE_DEVICE_UPDATED);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].control_message_data().device_updated().device_guid(), c.changed);
      EXPECT_EQ(got[0].sender_guid(), a.account);
    }
    for (const ClientDevice* device : c.untold) {
      // The whole mailbox must be empty, which also rules out a notice of some other kind.
      EXPECT_EQ(server->mailboxSize(device->account, device->device), 0u);
    }
  }
}

TEST_F(AccountTest, APhoneNumberOrEmailAddressOfAnotherAccountIsAlreadyUsed) {
  // Has both contacts, and the single confirmation below covers both: the cases find the phone
  // number as well as the e-mail address in use and no longer pending.
  const ClientDevice confirmed = registerAccount("+41790000011", "Taken@Example.org");
  ASSERT_TRUE(confirmAccount(confirmed, "123456"));
  registerAccount("+41790000022", "pending@example.org");  // not confirmed

  struct Case {
    const char* name;
    std::string phone, email;
    bool unique;
    pb::AccountCreationStatus status;
    bool registered;
  };
  // A contact held by a confirmed account blocks the registration; one held by a pending account
  // is only reported, and the new account is registered too. Spaces around a number and the case
  // of an address make no difference. In "phone named first" the number is pending and the address
  // is confirmed elsewhere: the phone number's result is the answer, so the account is registered.
  const Case cases[] = {
      {"phone", " +41790000011 ", "", true, pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED, false},
      {"e-mail in other case", "", "taken@example.ORG", true,
       pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED, false},
      {"phone named first", "+41790000022", "taken@example.org", true,
       pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED_PENDING_CONFIRMATION, true},
      {"pending e-mail", "", "pending@example.org", true,
       pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED_PENDING_CONFIRMATION, true},
      {"unused", "+41790000033", "", true,
       pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_PHONE_CONFIRMATION, true},
      {"not checked", "+41790000011", "", false,
       pb::ACCOUNT_CREATION_STATUS_CREATED_PENDING_PHONE_CONFIRMATION, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fresh backend gets its own holder of the number, or the case would prove nothing about
    // skipping the check. It then stays in use with the check off, so this case has to remain the
    // last in the table.
    if (!c.unique) {
      backend::BackendOptions options = backendOptions();
      options.uniqueContacts = false;
      startBackend(options);
      registerAccount("+41790000011");
    }
    const std::string guid = newGuid("0");
    const auto created = createAccount(c.phone, c.email, guid);
    EXPECT_EQ(created.status(), c.status);
    // A refusal is a bad request that registers nothing; a pending one can still be confirmed.
    EXPECT_EQ(created.response_status(),
              c.registered ? pb::RESPONSE_STATUS_OK : pb::RESPONSE_STATUS_BAD_REQUEST);
    // The status alone is not enough: the server's own state must show whether the account exists
    // and whether a code waits for it.
    EXPECT_EQ(server->accountId(guid).has_value(), c.registered);
    EXPECT_EQ(server->confirmationCode(guid).has_value(), c.registered);
  }
  // The same account registering again is no other account.
  pb::Account again;
  again.set_guid(confirmed.account);
  again.set_phone("+41790000011");
  pb::Device device;
  device.set_guid(confirmed.device);
  device.set_passtoken(confirmed.passToken);
  startBackend();
  EXPECT_NE(createAccount(again, device).status(), pb::ACCOUNT_CREATION_STATUS_PHONE_ALREADY_USED);
}

// While two accounts have registered the same number, it belongs to the one that confirmed it
// last. The second registration alone changes nothing: the look-up still gives the first account
// until the second confirms, and then the number moves over.
TEST_F(AccountTest, TheAccountThatConfirmsAContactTakesItFromTheOthers) {
  backend::BackendOptions options = backendOptions();
  options.uniqueContacts = false;  // a second registration of the same number, as an overwrite
  startBackend(options);
  const ClientDevice first = registerAccount("+41790000044");
  ASSERT_TRUE(confirmAccount(first, "123456"));
  const ClientDevice second = registerAccount("+41790000044");
  EXPECT_EQ(accountWithPhone("+41790000044"), first.account);
  ASSERT_TRUE(confirmAccount(second, "123456"));
  EXPECT_EQ(accountWithPhone("+41790000044"), second.account);
}

// The order matters: a signed-in device opens the transaction and accepts it, and only then is the
// new device added under the same transaction id. The new device then shows up in two places, as a
// notice to the account's existing devices and as an entry in the device list.
TEST_F(AccountTest, ACoupledDeviceIsListedAndAnnouncedToTheAccountsOtherDevices) {
  const ClientDevice a = registerAccount();
  const ClientDevice a2 = otherDevice(a);
  const ClientDevice b = registerAccount();
  CouplingServiceClient coupling(*channel);
  const std::string transaction = newGuid("9");
  pb::InitializeCouplingRequest initialize;
  initialize.set_transaction_id(transaction);
  ASSERT_TRUE(runTask(coupling.initializeCoupling(initialize, as(a)))->ok());
  pb::AcceptCouplingRequest accept;
  accept.set_transaction_id(transaction);
  ASSERT_TRUE(runTask(coupling.acceptCoupling(accept, as(a)))->ok());

  pb::AddCoupledDeviceRequest add;
  add.set_account_guid(a.account);
  add.set_transaction_id(transaction);
  add.set_application_secret("client-secret");
  const std::string newDevice = newGuid("2");
  add.mutable_device()->set_guid(newDevice);
  add.mutable_device()->set_passtoken("new-pass");
  add.mutable_device()->set_device_name("Laptop");
  // Sent without a signed-in device, since the new one has no token yet. The request names the
  // account, the transaction and the application secret instead.
  const auto added = runTask(coupling.addCoupledDevice(add));
  ASSERT_TRUE(added && added->ok());
  EXPECT_EQ(added->response.response_status(), pb::RESPONSE_STATUS_OK);

  // Here a is told as well, although it accepted the coupling itself; a changed device, by
  // contrast, is not announced to the one that changed it.
  for (const ClientDevice* device : {&a, &a2}) {
    const auto got = controls(take(*device), pb::CONTROL_MESSAGE_DEVICE_CREATED);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].control_message_data().device_created().device_guid(), newDevice);
    EXPECT_EQ(got[0].sender_guid(), a.account);
    EXPECT_TRUE(got[0].guid().starts_with("103:"));
  }
  // The new device gets no notice about itself, and the other account gets none at all.
  EXPECT_EQ(server->mailboxSize(a.account, newDevice), 0u);
  EXPECT_EQ(server->mailboxSize(b.account, b.device), 0u);

  const auto listed = runTask(DeviceServiceClient(*channel).getDevices({}, as(a)));
  ASSERT_TRUE(listed && listed->ok());
  bool found = false;
  for (const auto& info : listed->response.device_infos()) {
    // Becomes true only if the new device is listed and also carries the name sent with the
    // coupling, so one check covers both.
    if (info.guid() == newDevice) found = info.device_name() == "Laptop";
  }
  EXPECT_TRUE(found);
}

using UserTest = BackendClientTest;

TEST_F(UserTest, BlockedUsersAreListedUntilUnblockedAndAMuteShowsInTheUsersRecord) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  UserServiceClient client(*channel);
  pb::BlockUserRequest block;
  block.set_guid(b.account);
  ASSERT_TRUE(runTask(client.blockUser(block, as(a)))->ok());
  const auto blocked = runTask(client.getBlockedUsers({}, as(a)));
  ASSERT_EQ(blocked->response.guids_size(), 1);
  EXPECT_EQ(blocked->response.guids(0), b.account);
  // The list belongs to the account that blocks: b is not shown there as blocked, nor told by it
  // that a has done so.
  EXPECT_EQ(runTask(client.getBlockedUsers({}, as(b)))->response.guids_size(), 0);
  pb::UnblockUserRequest unblock;
  unblock.set_guid(b.account);
  ASSERT_TRUE(runTask(client.unblockUser(unblock, as(a)))->ok());
  EXPECT_EQ(runTask(client.getBlockedUsers({}, as(a)))->response.guids_size(), 0);

  pb::MuteUserRequest mute;
  mute.set_guid(b.account);
  // An end date in the year 2033, so the mute is still running when the record is read.
  mute.mutable_end_date()->set_seconds(2'000'000'000);
  ASSERT_EQ(runTask(client.muteUser(mute, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_OK);
  pb::UserInfoRequest info;
  info.add_guids(b.account);
  // Reads b's record as the given device sees it. Indexing the first user requires that the answer
  // holds one, which is so because b is registered.
  auto user = [&](const ClientDevice& asking) {
    return runTask(client.getUserInfo(info, as(asking)))->response.users(0);
  };
  EXPECT_EQ(user(a).mute_end_date().seconds(), 2'000'000'000);
  EXPECT_FALSE(user(b).has_mute_end_date());  // the mute is a's own
  pb::UnmuteUserRequest unmute;
  unmute.set_guid(b.account);
  ASSERT_TRUE(runTask(client.unmuteUser(unmute, as(a)))->ok());
  // Unmuting removes the field instead of setting it to zero, so its presence alone tells whether
  // a mute exists.
  EXPECT_FALSE(user(a).has_mute_end_date());
}

TEST_F(UserTest, GetUserInfoAnswersTheAccountIdBothKeysAndThePublishedProfile) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  pb::UpdateAccountRequest profile;
  profile.set_nickname("encrypted nickname");
  // The profile is published by b itself and read by a afterwards, which shows that it is stored
  // with the account and open to others.
  ASSERT_TRUE(runTask(AccountServiceClient(*channel).updateAccount(profile, as(b)))->ok());

  pb::UserInfoRequest request;
  request.add_guids(b.account);
  request.add_guids(newGuid("0"));  // unknown: left out
  request.set_include_profile_images(true);
  const auto answer = runTask(UserServiceClient(*channel).getUserInfo(request, as(a)));
  ASSERT_TRUE(answer && answer->ok());
  // Two guids were asked for and one user comes back, so an unknown guid shortens the list without
  // failing the call. Callers must match users by guid and not by position.
  ASSERT_EQ(answer->response.users_size(), 1);
  const pb::User& user = answer->response.users(0);
  EXPECT_EQ(user.guid(), b.account);
  EXPECT_EQ(user.account_id(), server->accountId(b.account));
  // Needed beside the comparison above, which would also hold if both sides were empty texts.
  EXPECT_FALSE(user.account_id().empty());
  ASSERT_EQ(user.public_keys_size(), 2);
  // The order is checked along with the contents: the RSA key comes first and the ECC key second.
  EXPECT_EQ(user.public_keys(0).type(), pb::Key::KEY_TYPE_RSA);
  EXPECT_EQ(user.public_keys(0).data(), kRsaKey);
  EXPECT_EQ(user.public_keys(1).type(), pb::Key::KEY_TYPE_ECC);
  EXPECT_EQ(user.public_keys(1).data(), kX25519Key);
  EXPECT_EQ(user.nickname(), "encrypted nickname");
}

// Contacts are searched by bcrypt text: the client hashes the value with the tenant's salt, and
// the text must equal the one for the stored contact. Account ids are sent as they are. A match
// needs the right tenant, search type, salt and text together, and the failing cases spoil one of
// these at a time.
TEST_F(UserTest, SearchUserMatchesBcryptTextsUnderTheTenantSaltAndAccountIdsAsTheyAre) {
  const ClientDevice me = registerAccount();
  const ClientDevice phone = registerAccount("+41791112233");
  // Registered in mixed case but searched below by the hash of the lower-case address, so the
  // address must be lower-cased before the server hashes it.
  const ClientDevice mail = registerAccount("", "Someone@Example.org");
  const ClientDevice business = registerAccount("+41794445566", "", pb::TENANT_TYPE_BA);
  const std::string otherSalt = "$2a$04$Ze7uWq1Rn5Xk0Bs8Fy2Ho.";
  // With the same salt bcrypt gives the same text for the same value, which is what makes a
  // comparison of texts possible. With a salt drawn anew for each hash no search could match.
  auto hashed = [](const std::string& value, const std::string& salt) {
    return bcryptText(QByteArray::fromStdString(value), QString::fromStdString(salt))
        ->toStdString();
  };
  struct Case {
    const char* name;
    pb::TenantType tenant;
    pb::SearchType type;
    std::string salt, value;
    std::string found;  // empty: nobody
  };
  // In "another salt" the value is hashed correctly and only the salt named in the request
  // differs, which is enough to find nobody. The last two rows send the same hash and differ in
  // the tenant alone: the business account is found only under its own.
  const Case cases[] = {
      {"phone", pb::TENANT_TYPE_DEFAULT, pb::SEARCH_TYPE_PHONE, kSalt,
       hashed("+41791112233", kSalt), phone.account},
      {"e-mail, lower-cased", pb::TENANT_TYPE_DEFAULT, pb::SEARCH_TYPE_EMAIL, kSalt,
       hashed("someone@example.org", kSalt), mail.account},
      {"account ID", pb::TENANT_TYPE_DEFAULT, pb::SEARCH_TYPE_MERVO_ID, kSalt,
       *server->accountId(phone.account), phone.account},
      {"another salt", pb::TENANT_TYPE_DEFAULT, pb::SEARCH_TYPE_PHONE, otherSalt,
       hashed("+41791112233", kSalt), ""},
      {"the plain number", pb::TENANT_TYPE_DEFAULT, pb::SEARCH_TYPE_PHONE, kSalt, "+41791112233",
       ""},
      {"another tenant", pb::TENANT_TYPE_DEFAULT, pb::SEARCH_TYPE_PHONE, kSalt,
       hashed("+41794445566", kSalt), ""},
      {"its own tenant", pb::TENANT_TYPE_BA, pb::SEARCH_TYPE_PHONE, kSalt,
       hashed("+41794445566", kSalt), business.account},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pb::SearchUserRequest request;
    auto* search = request.add_user_ids();
    search->set_tenant_type(c.tenant);
    search->set_search_type(c.type);
    search->set_tenant_salt(c.salt);
    search->add_search_data(c.value);
    const auto answer = runTask(UserServiceClient(*channel).searchUser(request, as(me)));
    ASSERT_TRUE(answer && answer->ok());
    const auto& found = answer->response.user_map();
    if (c.found.empty()) {
      // Finding nobody is an answer and not a failed call: the call is ok, the response says "not
      // found" and the map is empty.
      EXPECT_EQ(answer->response.response_status(), pb::RESPONSE_STATUS_NOT_FOUND);
      EXPECT_TRUE(found.empty());
    } else {
      EXPECT_EQ(answer->response.response_status(), pb::RESPONSE_STATUS_OK);
      // Must hold before the next lines read the first entry, as an empty map has none. The entry
      // is reached by position, so nothing is assumed about the map's key.
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found.begin()->second.guid(), c.found);
      EXPECT_EQ(found.begin()->second.public_keys_size(), 2);
    }
  }
}

// The server treats an entry as opaque: the texts here are neither encrypted nor signed, and they
// come back unchanged. Only the guid and the modification date take part in look-ups, and each
// account sees its own entries alone.
TEST_F(UserTest, ThePrivateIndexKeepsEntriesAsSentPerAccount) {
  const ClientDevice a = registerAccount();
  const ClientDevice b = registerAccount();
  pb::UpdatePrivateIndexEntriesRequest update;
  // The two dates lie on either side of the 150 used as the filter below.
  for (int seconds : {100, 200}) {
    auto* entry = update.add_private_index_entries();
    entry->set_guid(newGuid("21"));
    entry->set_data("encrypted");
    entry->set_signature("signature over the data");
    entry->set_checksum("checksum");
    entry->mutable_date_modified()->set_seconds(seconds);
  }
  PrivateIndexServiceClient client(*channel);
  ASSERT_EQ(runTask(client.updatePrivateIndexEntries(update, as(a)))->response.response_status(),
            pb::RESPONSE_STATUS_OK);

  pb::GetAllPrivateIndexEntriesRequest all;
  const auto everything = runTask(client.getAllPrivateIndexEntries(all, as(a)));
  ASSERT_EQ(everything->response.private_index_entries_size(), 2);
  // Comparing the serialized bytes covers data, signature, checksum and date at once, so a field
  // that the server dropped or altered would show.
  EXPECT_EQ(everything->response.private_index_entries(0).SerializeAsString(),
            update.private_index_entries(0).SerializeAsString());
  // The same request now carries a lower bound: the entry dated 100 is left out and the one dated
  // 200 is returned.
  all.mutable_if_modified_since()->set_seconds(150);
  const auto newer = runTask(client.getAllPrivateIndexEntries(all, as(a)));
  ASSERT_EQ(newer->response.private_index_entries_size(), 1);
  EXPECT_EQ(newer->response.private_index_entries(0).guid(),
            update.private_index_entries(1).guid());
  // The same request from b, without a filter, finds nothing, so the entries are kept apart by
  // account.
  EXPECT_EQ(
      runTask(client.getAllPrivateIndexEntries({}, as(b)))->response.private_index_entries_size(),
      0);

  pb::DeletePrivateIndexEntriesRequest remove;
  remove.add_guids(update.private_index_entries(0).guid());
  ASSERT_TRUE(runTask(client.deletePrivateIndexEntries(remove, as(a)))->ok());
  pb::GetPrivateIndexEntriesRequest byGuid;
  byGuid.add_guids(update.private_index_entries(0).guid());
  // Asks for the deleted entry and the remaining one together. The deleted guid is left out of the
  // answer without an error, so the one entry returned must be the second.
  byGuid.add_guids(update.private_index_entries(1).guid());
  const auto left = runTask(client.getPrivateIndexEntries(byGuid, as(a)));
  ASSERT_EQ(left->response.private_index_entries_size(), 1);
  EXPECT_EQ(left->response.private_index_entries(0).guid(), update.private_index_entries(1).guid());
}

}  // namespace
}  // namespace mervo::account_user_test
