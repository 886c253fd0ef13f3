// Registration, the own account's procedures and the contact confirmation against the local
// backend: its account procedures answer for real, the other outcomes are scripted.
#include "api/account_service.h"
#include "api/account_identifier.h"
#include "api/grpc/account_service_client.h"
#include "api/grpc/confirmation_service_client.h"
#include "api/service_fixture.h"
#include "model/account.h"
#include "model/device.h"
#include "security/aes_crypto.h"
#include "security/bcrypt.h"
#include "support/bcrypt_vectors.h"

#include "net/mervo/pb/account.pb.h"

#include <google/protobuf/unknown_field_set.h>

namespace mervo::account_service_test {
namespace {

using backend::Answer;

// Full gRPC method paths. The tests use them to script an answer for one procedure and to pick
// that procedure's calls from the backend's journal.
const std::string kCreate = "/net.mervo.pb.AccountService/CreateAccount";
const std::string kInfo = "/net.mervo.pb.AccountService/GetAccountInfo";
const std::string kConfirm = "/net.mervo.pb.AccountService/ConfirmAccount";
const std::string kUpdate = "/net.mervo.pb.AccountService/UpdateAccount";
const std::string kDeleteImage = "/net.mervo.pb.AccountService/DeleteProfileImage";
const std::string kDelete = "/net.mervo.pb.AccountService/DeleteAccount";
const std::string kSendCode =
    "/net.mervo.pb.ContactConfirmationService/SendContactConfirmationCode";
const std::string kConfirmContact = "/net.mervo.pb.ContactConfirmationService/ConfirmContact";
const std::string kAuthorize = "/net.mervo.pb.AuthService/Authorize";

// Builds a CreateAccount answer. An empty argument leaves its field unset, so a case can test a
// missing status and not just a default one.
std::shared_ptr<pb::CreateAccountResponse> creation(std::optional<pb::ResponseStatus> status,
                                                    std::optional<int> creationStatus) {
  auto response = std::make_shared<pb::CreateAccountResponse>();
  if (status) response->set_response_status(*status);
  // Only a number the enum defines goes through the typed setter; any other takes the raw route
  // below.
  if (creationStatus && pb::AccountCreationStatus_IsValid(*creationStatus)) {
    response->set_status(static_cast<pb::AccountCreationStatus>(*creationStatus));
  } else if (creationStatus) {
    // A value this client does not know arrives as it would from a newer server.
    response->mutable_unknown_fields()->AddVarint(2, *creationStatus);
  }
  // Set in every answer, so the failing cases can show that a refused creation does not hand its
  // id to the account.
  response->set_account_id("SCRIPTED");
  return response;
}

// Builds an OK answer with one public key for each given type, in the given order, so a test can
// put an ECC key before the RSA key. The key data differs by type and shows which key the client
// took.
std::shared_ptr<pb::AccountInfoResponse> accountInfo(std::vector<pb::Key::KeyType> keyTypes) {
  auto response = std::make_shared<pb::AccountInfoResponse>();
  response->set_response_status(pb::RESPONSE_STATUS_OK);
  auto* info = response->mutable_account_info();
  info->set_guid("0:{found}");
  info->set_tenant_id("default");
  for (const auto type : keyTypes) {
    auto* key = info->add_public_keys();
    key->set_type(type);
    key->set_data(type == pb::Key::KEY_TYPE_RSA ? "<RSAKeyValue>rsa</RSAKeyValue>" : "ecc-bytes");
  }
  return response;
}

// The tenant's own salt, from which the tests build the hashes they expect in the requests.
QString salt() {
  return ApplicationConfiguration::instance().tenant().salt();
}

using AccountServiceTest = test::ServiceTest;

TEST(BcryptTest, GivesThePublishedTexts) {
  for (const test::BcryptVector& v : test::kBcryptVectors) {
    EXPECT_EQ(bcryptText(QByteArray(v.phrase), QString::fromLatin1(v.setting)),
              QString::fromLatin1(v.text));
  }
  // Settings that must give no text: another scheme's prefix, and a salt of five characters where
  // bcrypt needs 22.
  EXPECT_FALSE(bcryptText("x", QStringLiteral("$1$abcdefgh")));
  EXPECT_FALSE(bcryptText("x", QStringLiteral("$2a$04$short")));
}

TEST_F(AccountServiceTest, AnIdentifierIsLookedUpByItsNormalisedHashAndAnIdAsItIs) {
  using Type = AccountIdentificationType;
  EXPECT_EQ(test::runTask(accountIdentifierForLookup(Type::email, " A@B.ch ", salt())),
            bcryptText("a@b.ch", salt()));
  EXPECT_EQ(test::runTask(accountIdentifierForLookup(Type::phone, " +4179 ", salt())),
            bcryptText("+4179", salt()));
  // A Mervo ID is neither lower-cased nor hashed.
  EXPECT_EQ(test::runTask(accountIdentifierForLookup(Type::mervoId, " AB12CD34 ", salt())),
            std::optional<QString>(QStringLiteral("AB12CD34")));
  // Two layers: runTask's own optional must hold a result, while the lookup's optional inside it
  // must be empty. A salt that is too short therefore ends in "no identifier", not in a task
  // without a result.
  const std::optional<std::optional<QString>> badSalt =
      test::runTask(accountIdentifierForLookup(Type::email, "a@b.ch", "$2a$04$short"));
  ASSERT_TRUE(badSalt);
  EXPECT_FALSE(*badSalt);
}

// Each case scripts one "found" answer, runs the check and then reads the request back from the
// journal, so both the result and what was sent are tested.
TEST_F(AccountServiceTest, TheExistenceCheckSendsTheFullBcryptTextOfTheNormalisedValue) {
  struct Case {
    const char* name;
    std::optional<QString> email;
    std::optional<QString> phone;
    QString hashed;
    pb::AccountIdentificationType type;
  };
  // "hashed" is the plain value after normalisation, hashed again in the loop to get the expected
  // text. Spaces inside a phone number stay: "+41 79 123 45 67" is hashed as written, and only
  // those at the ends go.
  const Case cases[] = {
      {"e-mail", QStringLiteral("  Someone@Example.ORG "), std::nullopt,
       QStringLiteral("someone@example.org"), pb::ACCOUNT_IDENTIFICATION_TYPE_EMAIL},
      {"phone", std::nullopt, QStringLiteral("+41 79 123 45 67"),
       QStringLiteral("+41 79 123 45 67"), pb::ACCOUNT_IDENTIFICATION_TYPE_PHONE},
      {"both: the e-mail wins", QStringLiteral("a@b.ch"), QStringLiteral("+4179"),
       QStringLiteral("a@b.ch"), pb::ACCOUNT_IDENTIFICATION_TYPE_EMAIL},
      {"an empty e-mail counts as absent", QString(), QStringLiteral("+4179"),
       QStringLiteral("+4179"), pb::ACCOUNT_IDENTIFICATION_TYPE_PHONE},
      {"a phone number is trimmed as registration stores it", std::nullopt,
       QStringLiteral(" +4179 "), QStringLiteral("+4179"), pb::ACCOUNT_IDENTIFICATION_TYPE_PHONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Serves a single call, so nothing scripted is left over when the check after the loop asks
    // the local backend itself.
    server->scriptOnce(kInfo, Answer::reply(accountInfo({pb::Key::KEY_TYPE_RSA})));
    EXPECT_EQ(test::runTask(AccountService::accountExistsOnServer(c.email, c.phone)), true);
    const auto* request = server->journal(kInfo).back().request<pb::AccountInfoRequest>();
    ASSERT_TRUE(request);
    const QString expected = *bcryptText(c.hashed.toUtf8(), salt());
    EXPECT_EQ(request->identification_data(), expected.toStdString());
    // A bcrypt text is the 29 characters of the setting (version, cost and salt) followed by 31 of
    // hash. That makes 60, and it is why the text begins with the salt.
    EXPECT_EQ(expected.size(), 60);
    EXPECT_TRUE(expected.startsWith(salt()));
    EXPECT_EQ(request->identification_type(), c.type);
    EXPECT_EQ(request->application_secret(), build_settings::kClientSecret);
    EXPECT_EQ(request->bundle_id(), "net.mervo.app");
    // The check has to work before there is an account to sign in with, so it carries no token.
    EXPECT_FALSE(server->journal(kInfo).back().metadataValue("authorization"));
  }
  // The local backend finds no account by a hash.
  EXPECT_EQ(test::runTask(AccountService::accountExistsOnServer(QStringLiteral("x@y.z"), {})),
            false);
  // The journal is emptied first, so that an empty journal afterwards proves that no call was
  // made. An empty e-mail and no phone leave nothing to look up: the answer is false, with one
  // warning.
  server->clearJournal();
  test::LogCapture log;
  EXPECT_EQ(test::runTask(AccountService::accountExistsOnServer(QString(), std::nullopt)), false);
  EXPECT_TRUE(server->journal().empty());
  EXPECT_EQ(log.count(LogLevel::Warning,
                      QStringLiteral("accountExistsOnServer: No valid phone or email given!")),
            1);
}

TEST_F(AccountServiceTest, AnAccountFoundByTheCheckIsReportedAsTheUsedPhoneOrEmail) {
  // Stays in force for both registrations below, unlike scriptOnce.
  server->script(kInfo, Answer::reply(accountInfo({pb::Key::KEY_TYPE_RSA})));
  NewAccountService both(QStringLiteral("+41791234567"), QStringLiteral("me@example.org"));
  // With both contacts given the status names the phone, whereas the existence check looks up the
  // e-mail in that case.
  EXPECT_EQ(test::runTask(both.createNewAccount()), NewAccountStatus::phoneAlreadyUsed);
  NewAccountService byEmail(std::nullopt, QStringLiteral("me@example.org"));
  EXPECT_EQ(test::runTask(byEmail.createNewAccount()), NewAccountStatus::emailAlreadyUsed);
  EXPECT_EQ(byEmail.status(), NewAccountStatus::emailAlreadyUsed);
  // An account that was found ends the registration before CreateAccount is sent, and before the
  // service holds an account of its own.
  EXPECT_TRUE(server->journal(kCreate).empty());
  EXPECT_FALSE(both.account());
}

// One registration object goes through seven failing attempts and then a successful one. The
// account made at the start must last through all of them, because a retry with new keys would no
// longer match what the object holds.
TEST_F(AccountServiceTest, TheCreationStatusFollowsTheTableAndRetriesSendTheSameKeys) {
  NewAccountService registration(std::nullopt, QStringLiteral("new@example.org"));
  // Creates the account and device up front, so the test can keep the pointer and compare it after
  // the retries.
  ASSERT_EQ(test::runTask(registration.initializeNewAccount()), true);
  const auto account = registration.account();
  ASSERT_TRUE(account && registration.device());

  struct Case {
    const char* name;
    Answer answer;
    NewAccountStatus status;
  };
  // A BAD_REQUEST answer still passes on its specific creation status. INTERNAL_ERROR or a missing
  // response status gives "failed" even when the creation status says CREATED_COMPLETE, so both
  // fields must agree before an account counts as created.
  const Case cases[] = {
      {"invalid e-mail",
       Answer::reply(
           creation(pb::RESPONSE_STATUS_BAD_REQUEST, pb::ACCOUNT_CREATION_STATUS_INVALID_EMAIL)),
       NewAccountStatus::invalidEmail},
      {"pending elsewhere",
       Answer::reply(creation(pb::RESPONSE_STATUS_BAD_REQUEST,
                              pb::ACCOUNT_CREATION_STATUS_EMAIL_ALREADY_USED_PENDING_CONFIRMATION)),
       NewAccountStatus::emailAlreadyUsedPending},
      {"internal error",
       Answer::reply(creation(pb::RESPONSE_STATUS_INTERNAL_ERROR,
                              pb::ACCOUNT_CREATION_STATUS_CREATED_COMPLETE)),
       NewAccountStatus::failed},
      {"a status outside the table", Answer::reply(creation(pb::RESPONSE_STATUS_OK, 42)),
       NewAccountStatus::failed},
      {"no creation status", Answer::reply(creation(pb::RESPONSE_STATUS_OK, std::nullopt)),
       NewAccountStatus::failed},
      {"no response status",
       Answer::reply(creation(std::nullopt, pb::ACCOUNT_CREATION_STATUS_CREATED_COMPLETE)),
       NewAccountStatus::failed},
      {"a failed call", Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"),
       NewAccountStatus::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->scriptOnce(kCreate, c.answer);
    EXPECT_EQ(test::runTask(registration.createNewAccount()), c.status);
    EXPECT_EQ(registration.status(), c.status);
    // The scripted answers carry the id "SCRIPTED", which must not reach the account after a
    // failure.
    EXPECT_TRUE(account->accountId().isEmpty());
  }

  // The overwrite skips the existence check; the backend creates the account for real.
  server->clearJournal();
  EXPECT_EQ(test::runTask(registration.createNewAccount(true)),
            NewAccountStatus::createdPendingEmailConfirmation);
  EXPECT_TRUE(server->journal(kInfo).empty());
  // The id must be the one the backend stored for this guid, which shows that the account took it
  // from the real answer.
  EXPECT_EQ(account->accountId().toStdString(), server->accountId(account->guid().toStdString()));
  EXPECT_EQ(registration.account(), account);

  // Gathers one text for each CreateAccount call since the journal was cleared: the serialised
  // account, the device's guid and its pass token. It also checks that the calls carry the client
  // secret and no token, as no sign-in is possible before the account exists.
  const auto creations = [&] {
    std::vector<std::string> sent;
    for (const auto& call : server->journal(kCreate)) {
      const auto* request = call.request<pb::CreateAccountRequest>();
      EXPECT_EQ(request->application_secret(), build_settings::kClientSecret);
      EXPECT_EQ(request->bundle_id(), "net.mervo.app");
      EXPECT_FALSE(call.metadataValue("authorization"));
      sent.push_back(request->account().SerializeAsString() + request->device().guid() +
                     request->device().passtoken());
    }
    return sent;
  }();
  ASSERT_EQ(creations.size(), 1u);
  // Equal bytes show that the keys held since before the failed attempts are the ones sent now.
  // The size check above is an ASSERT because this line reads the first element.
  EXPECT_EQ(creations[0], account->toPb().SerializeAsString() +
                              registration.device()->guid().toStdString() +
                              registration.device()->passtoken()->toStdString());
}

TEST_F(AccountServiceTest, ConfirmationAuthorisesAsTheNewAccountEvenAfterAnother) {
  // Another account used the process-wide interceptor before (a wipe, then a registration).
  signIn();
  // Only a phone number is given, so the creation waits for the phone's confirmation, not the
  // e-mail's.
  NewAccountService registration(QStringLiteral("+41791234567"), std::nullopt);
  EXPECT_EQ(test::runTask(registration.createNewAccount()),
            NewAccountStatus::createdPendingPhoneConfirmation);
  const std::string newGuid = registration.account()->guid().toStdString();

  // The backend refuses this code. The registration must stay pending so that the user can try
  // again, yet the sign-in before the call has already taken place.
  EXPECT_EQ(test::runTask(registration.confirmNewAccount(QStringLiteral("000000"))), false);
  EXPECT_EQ(registration.status(), NewAccountStatus::createdPendingPhoneConfirmation);
  const auto token = interceptor().accessToken();
  ASSERT_TRUE(token);
  // The token must belong to the new account. One left from the earlier sign-in would confirm in
  // the wrong name.
  EXPECT_EQ(server->tokenOwner(*token)->accountGuid, newGuid);
  const auto confirms = server->journal(kConfirm);
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_EQ(confirms[0].metadataValue("authorization"), token);
  const auto* request = confirms[0].request<pb::AccountConfirmationRequest>();
  EXPECT_EQ(request->confirmation_code(), "000000");
  EXPECT_EQ(request->tenant(), registration.account()->tenant().value_or("default").toStdString());

  // A failed restart and an offline device make no confirmation call.
  server->scriptOnce(kAuthorize, Answer::failure(grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(test::runTask(registration.confirmNewAccount(QStringLiteral("123456"))), false);
  // Offline is tested after the scripted Authorize failure has been used up, so each of the two
  // attempts fails for its own reason.
  setDeviceOnline(false);
  test::LogCapture log;
  EXPECT_EQ(test::runTask(registration.confirmNewAccount(QStringLiteral("123456"))), false);
  EXPECT_TRUE(log.contains(QStringLiteral("RESPONSE_STATUS_SERVICE_UNAVAILABLE")));
  // Still the single call from the first attempt: neither of the two later ones reached
  // ConfirmAccount.
  EXPECT_EQ(server->journal(kConfirm).size(), 1u);

  setDeviceOnline(true);
  // The same code succeeds once the device is online again, so the failed attempts have not spoilt
  // the registration.
  EXPECT_EQ(test::runTask(registration.confirmNewAccount(QStringLiteral("123456"))), true);
  EXPECT_EQ(registration.status(), NewAccountStatus::createdComplete);
  EXPECT_EQ(server->tokenOwner(*interceptor().accessToken())->accountGuid, newGuid);

  // Registered locally through the account manager's registry.
  struct Registry : NewAccountRegistry {
    // Decides what addNewAccount answers, so the test can play a registry that refuses the
    // account. "calls" records the order of the steps.
    bool adds = true;
    QStringList calls;
    QCoro::Task<std::optional<AccountInfo>> createAccountInfoFromAccount(
        std::shared_ptr<Account> account, std::shared_ptr<Device>) override {
      calls << "create";
      AccountInfo info(account->guid());
      info.setAccountId(account->accountId());
      co_return info;
    }
    QCoro::Task<bool> addNewAccount(AccountInfo) override {
      calls << "add";
      co_return adds;
    }
  };
  // Without a registry set, saving gives no account info, and it adds nothing to the calls checked
  // below.
  EXPECT_FALSE(test::runTask(registration.saveAccountInfo()).value());
  auto registry = std::make_shared<Registry>();
  NewAccountRegistry::setInstance(registry);
  const auto saved = test::runTask(registration.saveAccountInfo()).value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->guid().toStdString(), newGuid);
  // A refused add must give no info even though the info was created. The list of calls shows that
  // both steps ran both times, in the same order.
  registry->adds = false;
  EXPECT_FALSE(test::runTask(registration.saveAccountInfo()).value());
  EXPECT_EQ(registry->calls, (QStringList{"create", "add", "create", "add"}));
  // The instance is shared by the whole process, so it is reset to keep this local registry out of
  // later tests.
  NewAccountRegistry::setInstance(nullptr);
}

TEST_F(AccountServiceTest, GetAccountInfoTakesTheFirstRsaKey) {
  // An account with only an ECC key counts as not found, because the result needs an RSA key.
  server->scriptOnce(kInfo, Answer::reply(accountInfo({pb::Key::KEY_TYPE_ECC})));
  EXPECT_FALSE(test::runTask(AccountService::getAccountInfo(QStringLiteral("ID"),
                                                            AccountIdentificationType::mervoId))
                   .value());
  // The ECC key comes first here, so taking simply the first key in the list would fail the test.
  server->scriptOnce(kInfo,
                     Answer::reply(accountInfo({pb::Key::KEY_TYPE_ECC, pb::Key::KEY_TYPE_RSA})));
  const auto found = test::runTask(AccountService::getAccountInfo(
                                       QStringLiteral("ID"), AccountIdentificationType::mervoId))
                         .value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->accountGuid, QStringLiteral("0:{found}"));
  EXPECT_EQ(found->tenantId, QStringLiteral("default"));
  EXPECT_EQ(found->rsaPublicKeyXml, QStringLiteral("<RSAKeyValue>rsa</RSAKeyValue>"));
  EXPECT_EQ(server->journal(kInfo).back().request<pb::AccountInfoRequest>()->identification_type(),
            pb::ACCOUNT_IDENTIFICATION_TYPE_MERVO_ID);
}

// Covers updating the profile, deleting its image and deleting the account: first with scripted
// success, then with GONE, and last against the backend itself. The real deletion comes at the end
// because the token has no owner after it.
TEST_F(AccountServiceTest, TheOwnAccountsProceduresSendTheProfileAndHandGoneOver) {
  signIn();
  ContactFields fields;
  fields.nickname = QStringLiteral("Me");
  fields.profileKey = AesCrypto::generateNewAesKey();
  fields.profileImage = QByteArray("image-bytes");
  auto account = std::make_shared<Account>(QString::fromLatin1(kAccount), OVKeyPairMap(), fields);
  server->script(kUpdate, Answer::responseStatus(kUpdate, pb::RESPONSE_STATUS_OK));
  // The account has a profile image, but the false flag keeps it out of the request. Without a
  // list of guids, nobody is named for notification.
  EXPECT_EQ(test::runTask(AccountService::updateAccount(account, false, std::nullopt)), true);
  EXPECT_EQ(test::runTask(AccountService::updateAccount(
                account, true, QStringList{QStringLiteral("0:{c1}"), QStringLiteral("0:{c2}")})),
            true);
  const auto updates = server->journal(kUpdate);
  ASSERT_EQ(updates.size(), 2u);
  const auto* plain = updates[0].request<pb::UpdateAccountRequest>();
  EXPECT_TRUE(plain->has_nickname());
  // An absent field differs from an empty one: the request says nothing about the image instead of
  // sending an empty one.
  EXPECT_FALSE(plain->has_profile_image());
  EXPECT_FALSE(plain->has_ooo_status_message());
  EXPECT_EQ(plain->notify_user_guids_size(), 0);
  const auto* withImage = updates[1].request<pb::UpdateAccountRequest>();
  EXPECT_TRUE(withImage->has_profile_image());
  EXPECT_EQ(withImage->notify_user_guids_size(), 2);
  EXPECT_EQ(updates[1].metadataValue("authorization"), interceptor().accessToken());

  server->scriptOnce(kDeleteImage, Answer::responseStatus(kDeleteImage, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(AccountService::deleteProfileImage({QStringLiteral("0:{c1}")})), true);
  EXPECT_EQ(server->journal(kDeleteImage)
                .back()
                .request<pb::DeleteProfileImageRequest>()
                ->notify_user_guids(0),
            "0:{c1}");

  test::LogCapture log;
  // These replace the earlier success answers, so each procedure now meets GONE.
  for (const auto& path : {kUpdate, kDeleteImage, kDelete}) {
    server->script(path, Answer::responseStatus(path, pb::RESPONSE_STATUS_GONE));
  }
  EXPECT_EQ(test::runTask(AccountService::updateAccount(account, false, std::nullopt)), false);
  EXPECT_EQ(test::runTask(AccountService::deleteProfileImage({})), false);
  EXPECT_EQ(test::runTask(AccountService::deleteAccount()), false);
  // Each procedure returns false and reports GONE under its own name, once and in the order of the
  // calls.
  EXPECT_EQ(goneNames(log), (QStringList{"updateAccount", "deleteProfileImage", "deleteAccount"}));

  // For real: the backend deletes the account of the token.
  server->clearScripts();
  EXPECT_EQ(test::runTask(AccountService::deleteAccount()), true);
  // The client still holds the token, but the backend no longer knows an owner for it, so the
  // account is really gone.
  EXPECT_FALSE(server->tokenOwner(*interceptor().accessToken()));
}

TEST_F(AccountServiceTest, AConfirmationCodeIdIsKeptWhateverTheStatus) {
  signIn();
  ConfirmationService confirmation;
  // An empty contact is refused by the client itself, before any call.
  EXPECT_EQ(test::runTask(confirmation.requestConfirmationCode(QString(), SearchType::email)),
            false);
  EXPECT_TRUE(server->journal().empty());

  // A refusal that still carries an id. The request returns false, but the id must be stored,
  // since the later confirmation falls back on it.
  auto refused = std::make_shared<pb::SendContactConfirmationCodeResponse>();
  refused->set_response_status(pb::RESPONSE_STATUS_BAD_REQUEST);
  refused->set_confirmation_code_id("code-1");
  server->scriptOnce(kSendCode, Answer::reply(refused));
  EXPECT_EQ(test::runTask(confirmation.requestConfirmationCode(QStringLiteral("me@example.org"),
                                                               SearchType::email)),
            false);
  EXPECT_EQ(confirmation.confirmationCodeId(), QStringLiteral("code-1"));
  const auto* sent =
      server->journal(kSendCode).back().request<pb::SendContactConfirmationCodeRequest>();
  EXPECT_EQ(sent->language(), "en");
  EXPECT_EQ(sent->contact_type(), pb::SEARCH_TYPE_EMAIL);
  EXPECT_EQ(sent->contact_info(), "me@example.org");

  server->script(kConfirmContact, Answer::responseStatus(kConfirmContact, pb::RESPONSE_STATUS_OK));
  // Without an id of its own the confirmation uses the stored "code-1"; the next call passes
  // "code-2", which takes precedence.
  EXPECT_EQ(test::runTask(confirmation.confirmConfirmationCode(QStringLiteral("4711"), std::nullopt,
                                                               SearchType::phone)),
            true);
  EXPECT_EQ(test::runTask(confirmation.confirmConfirmationCode(
                QStringLiteral("4711"), QStringLiteral("code-2"), SearchType::phone)),
            true);
  const auto confirms = server->journal(kConfirmContact);
  ASSERT_EQ(confirms.size(), 2u);
  EXPECT_EQ(confirms[0].request<pb::ConfirmContactRequest>()->conformation_code_id(), "code-1");
  EXPECT_EQ(confirms[0].request<pb::ConfirmContactRequest>()->contact_type(),
            pb::SEARCH_TYPE_PHONE);
  EXPECT_EQ(confirms[1].request<pb::ConfirmContactRequest>()->conformation_code_id(), "code-2");

  // A status without an identifier leaves the empty text.
  server->scriptOnce(kSendCode, Answer::responseStatus(kSendCode, pb::RESPONSE_STATUS_OK));
  EXPECT_EQ(test::runTask(
                confirmation.requestConfirmationCode(QStringLiteral("+4179"), SearchType::phone)),
            true);
  // The new answer replaces the stored "code-1" even though it brings no id, so a later
  // confirmation cannot send the id of an earlier request.
  EXPECT_EQ(confirmation.confirmationCodeId(), QString());
}

}  // namespace
}  // namespace mervo::account_service_test
