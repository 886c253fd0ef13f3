// The add-contact criteria against the local backend: the backend recomputes the hash of the
// registered phone number under each tenant's salt, so only the form registration stores is
// found.
#include "api/grpc/user_service_client.h"
#include "api/service_fixture.h"
#include "middleware/contact_manager.h"
#include "model/contact.h"
#include "security/bcrypt.h"
#include "ui/contacts/add_contact_presenter.h"

namespace mervo::add_contact_backend_test {
namespace {

using backend::Answer;

const std::string kSearchUserCall = "/net.mervo.pb.UserService/SearchUser";
const QString kRegisteredPhone = QStringLiteral("+491712345678");

class AddContactBackendTest : public test::ServiceTest {
 protected:
  void SetUp() override {
    test::ServiceTest::SetUp();
    signIn();
    ContactManager::resetForTests();
    server->setHandler(kSearchUserCall, [](const backend::JournalEntry& call) {
      auto answer = std::make_shared<pb::SearchUserResponse>();
      answer->set_response_status(pb::RESPONSE_STATUS_OK);
      const auto* request = call.request<pb::SearchUserRequest>();
      for (const auto& id : request->user_ids()) {
        if (id.search_type() != pb::SEARCH_TYPE_PHONE) continue;
        const std::optional<QString> expected =
            bcryptText(kRegisteredPhone.toUtf8(), QString::fromStdString(id.tenant_salt()));
        for (const auto& data : id.search_data()) {
          if (!expected || QString::fromStdString(data) != *expected) continue;
          pb::User user;
          user.set_guid("0:{registered}");
          user.set_account_id("PHONE001");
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
  static QString found(const std::optional<QString>& phone) {
    const auto contact = test::runTask(
        ContactManager::instance().findUserOnServer(phone, std::nullopt, std::nullopt));
    return contact && *contact ? (*contact)->guid() : QString();
  }
};

TEST_F(AddContactBackendTest, NationalNumberWithTrunkZeroFindsTheRegisteredUser) {
  ContactSearchCriteria criteria;
  ASSERT_TRUE(test::runVoidTask(criteria.optionChanged(AccountIdentificationOption::phone)));
  // The preselected dial code, no country picked.
  ASSERT_TRUE(test::runVoidTask(
      criteria.phoneChanged(QString::fromLatin1(ContactSearchCriteria::kInitialDialCode),
                            QStringLiteral("0171 2345678"))));
  ASSERT_TRUE(criteria.valid());
  EXPECT_EQ(found(criteria.query().phoneNumber), QStringLiteral("0:{registered}"));
  // The dial code glued to the number as typed is another hash.
  EXPECT_EQ(found(QStringLiteral("+490171 2345678")), QString());
}

}  // namespace
}  // namespace mervo::add_contact_backend_test
