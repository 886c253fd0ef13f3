#include "driver_contacts.h"

#include "api/message_codec_services.h"
#include "api/user_service.h"
#include "database/providers/contacts_db_provider.h"
#include "model/contact.h"
#include "model/model_services.h"
#include "net/mervo/pb/util.pb.h"

#include <QHash>

namespace mervo::driver {

namespace {

class StoredContacts final : public ContactSource {
 public:
  std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const override {
    return _loaded.value(guid);
  }
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) override {
    auto loading = ContactsDbProvider::instance().loadContact(guid);
    std::shared_ptr<Contact> contact = co_await std::move(loading);
    if (contact) _loaded.insert(guid, contact);
    co_return contact;
  }

 private:
  QHash<QString, std::shared_ptr<Contact>> _loaded;
};

class ServerContacts final : public CodecContactManager {
 public:
  QCoro::Task<std::shared_ptr<Contact>> findContactOnServer(QString guid) override {
    auto asking = UserService::getUserInfo({guid});
    const ContactSearchResult result = co_await std::move(asking);
    if (result.responseStatus != ::net::mervo::pb::RESPONSE_STATUS_OK || !result.contacts) {
      co_return std::shared_ptr<Contact>();
    }
    if (result.contacts->isEmpty()) co_return std::make_shared<Contact>(QString());
    std::shared_ptr<Contact> contact = result.contacts->first();
    co_return contact;
  }
  QCoro::Task<std::shared_ptr<Contact>> findContactByAccountId(QString accountId) override {
    UserInfoRequest request;
    request.searchType = SearchType::mervoId;
    request.searchValues = {accountId};
    auto searching = UserService::searchUser({request});
    const auto found = co_await std::move(searching);
    if (!found || found->isEmpty()) co_return std::shared_ptr<Contact>();
    std::shared_ptr<Contact> contact = found->first();
    co_return contact;
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact, bool, bool,
                                            bool) override {
    co_return ContactsDbProvider::instance().saveContact(std::move(contact)) != nullptr;
  }
};

}  // namespace

void installContactLookupsWhereMissing() {
  ModelServices model = modelServices();
  if (!model.contacts) {
    model.contacts = std::make_shared<StoredContacts>();
    setModelServices(std::move(model));
  }
  MessageCodecServices codec = messageCodecServices();
  if (!codec.contacts) {
    codec.contacts = std::make_shared<ServerContacts>();
    setMessageCodecServices(std::move(codec));
  }
}

}  // namespace mervo::driver
