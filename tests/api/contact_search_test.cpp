// The contact manager's user search against the local backend: the backend recomputes each
// bcrypt hash under the salt the request names and finds the user only by what was searched.
#include "api/grpc/user_service_client.h"
#include "api/service_fixture.h"
#include "middleware/contact_manager.h"
#include "model/contact.h"
#include "security/bcrypt.h"

namespace mervo::contact_search_test {
namespace {

using backend::Answer;

const std::string kSearchUser = "/net.mervo.pb.UserService/SearchUser";
const QString kPhone = QStringLiteral("+491701234567");
const QString kMail = QStringLiteral("anna.berg@example.com");

class ContactSearchTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    signIn();
    ContactManager::resetForTests();
    // Answers the user whose phone or e-mail address hashes to a searched value.
    server->setHandler(kSearchUser, [](const backend::JournalEntry& call) {
      auto answer = std::make_shared<pb::SearchUserResponse>();
      answer->set_response_status(pb::RESPONSE_STATUS_OK);
      const auto* request = call.request<pb::SearchUserRequest>();
      for (const auto& id : request->user_ids()) {
        const QString salt = QString::fromStdString(id.tenant_salt());
        const QString plain = id.search_type() == pb::SEARCH_TYPE_PHONE ? kPhone : kMail;
        const std::optional<QString> expected = bcryptText(plain.toUtf8(), salt);
        for (const auto& data : id.search_data()) {
          if (!expected || QString::fromStdString(data) != *expected) continue;
          pb::User user;
          user.set_guid(id.search_type() == pb::SEARCH_TYPE_PHONE ? "0:{phone}" : "0:{mail}");
          user.set_account_id("FOUND001");
          user.set_tenant_type(pb::TENANT_TYPE_DEFAULT);
          (*answer->mutable_user_map())[data] = user;
        }
      }
      return Answer::reply(answer);
    });
  }
  void TearDown() override {
    ContactManager::resetForTests();
    test::ServiceTest::TearDown();
  }
  static QString foundGuid(std::optional<QString> phone, std::optional<QString> mail) {
    const auto found = test::runTask(ContactManager::instance().findUserOnServer(
        std::move(phone), std::move(mail), std::nullopt));
    return found && *found ? (*found)->guid() : QString();
  }
};

TEST_F(ContactSearchTest, BackendRecomputesTheHashes) {
  // The phone number wins over the e-mail address.
  EXPECT_EQ(foundGuid("  " + kPhone + " ", kMail), QStringLiteral("0:{phone}"));
  const auto* request = server->journal(kSearchUser).back().request<pb::SearchUserRequest>();
  ASSERT_TRUE(request);
  ASSERT_EQ(request->user_ids_size(), 2);
  for (const auto& id : request->user_ids()) {
    EXPECT_EQ(id.search_type(), pb::SEARCH_TYPE_PHONE);
    ASSERT_EQ(id.search_data_size(), 1);
    EXPECT_EQ(id.search_data(0).size(), 60u);
    EXPECT_EQ(id.search_data(0).rfind("$2a$04$", 0), 0u);
  }
  EXPECT_NE(request->user_ids(0).tenant_salt(), request->user_ids(1).tenant_salt());

  // A padded, capitalised address is searched as its trimmed lower-case form.
  EXPECT_EQ(foundGuid(std::nullopt, "  Anna.Berg@Example.COM\t"), QStringLiteral("0:{mail}"));
  EXPECT_EQ(foundGuid(std::nullopt, "other@example.com"), QString());
}

}  // namespace
}  // namespace mervo::contact_search_test
