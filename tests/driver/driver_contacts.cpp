/*
 * Gives the headless client contact lookups where the application has set none. There are three
 * small sources, one each for the model, the message codec and the engine. The model's source
 * reads the contacts database and remembers what it loaded; the other two ask the server through
 * UserService and share the same helpers for looking up and storing. The install function at the
 * end puts each one only into an empty slot.
 */
#include "driver_contacts.h"

#include "api/message_codec_services.h"
#include "api/user_service.h"
#include "controller/engine_ports.h"
#include "database/providers/contacts_db_provider.h"
#include "model/contact.h"
#include "model/model_services.h"
#include "net/mervo/pb/util.pb.h"

#include <QHash>

namespace mervo::driver {

namespace {

// The memory map is filled by getContactFromDb alone, so contactFromMemoryMap answers null for a
// contact that is stored but has not been loaded yet.
class StoredContacts final : public ContactSource {
 public:
  std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const override {
    return _loaded.value(guid);
  }
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) override {
    auto loading = ContactsDbProvider::instance().loadContact(guid);
    std::shared_ptr<Contact> contact = co_await std::move(loading);
    // A miss is not remembered: a contact saved later is found by the next call.
    if (contact) _loaded.insert(guid, contact);
    co_return contact;
  }

 private:
  QHash<QString, std::shared_ptr<Contact>> _loaded;
};

// GetUserInfo for one GUID.
QCoro::Task<ContactLookup> lookUp(QString guid) {
  auto asking = UserService::getUserInfo({guid});
  const ContactSearchResult result = co_await std::move(asking);
  // The contacts start as not set, which keeps an answer without a list apart from an empty list.
  // userOnServer relies on the difference.
  ContactLookup lookup{result.responseStatus, std::nullopt};
  if (result.contacts) {
    lookup.contacts.emplace(result.contacts->begin(), result.contacts->end());
  }
  co_return lookup;
}

// With OK the user, or a contact with an empty GUID when the server knows none; else null.
QCoro::Task<std::shared_ptr<Contact>> userOnServer(QString guid) {
  auto asking = lookUp(std::move(guid));
  const ContactLookup lookup = co_await std::move(asking);
  if (lookup.responseStatus != ::net::mervo::pb::RESPONSE_STATUS_OK || !lookup.contacts) {
    co_return std::shared_ptr<Contact>();
  }
  // An empty GUID means that the server answered and knows no such user, while null means that the
  // question itself failed.
  if (lookup.contacts->empty()) co_return std::make_shared<Contact>(QString());
  std::shared_ptr<Contact> contact = lookup.contacts->front();
  co_return contact;
}

// Refuses null and the contact with an empty GUID, so both results of a failed userOnServer can be
// passed in unchecked. True means that the provider returned something for the save.
bool store(std::shared_ptr<Contact> contact) {
  return contact && !contact->guid().isEmpty() &&
         ContactsDbProvider::instance().saveContact(std::move(contact)) != nullptr;
}

// Only the server lookups and the storing do real work. Confirming, the blocked list and the
// collected contacts finish at once, and no contact counts as private.
class EngineContactLookups final : public EngineContacts {
 public:
  QCoro::Task<> confirmContactWithGuid(QString) override { co_return; }
  QStringList privateContactGuids() const override { return {}; }
  QCoro::Task<> refreshBlockedUserList() override { co_return; }
  QCoro::Task<> updateCollectedContacts() override { co_return; }
  QCoro::Task<std::shared_ptr<Contact>> findContactOnServer(QString guid) override {
    auto finding = userOnServer(std::move(guid));
    std::shared_ptr<Contact> contact = co_await std::move(finding);
    co_return contact;
  }
  QCoro::Task<ContactLookup> findContactOnServerRaw(QString guid) override {
    auto asking = lookUp(std::move(guid));
    ContactLookup lookup = co_await std::move(asking);
    co_return lookup;
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact, bool) override {
    co_return store(std::move(contact));
  }
  QCoro::Task<> loadMissingContactsFromServer(QStringList guids) override {
    // One request per GUID, each finished before the next. A GUID that is unknown or fails is not
    // stored and does not stop the rest. The list is passed by value, so guid stays valid while
    // the coroutine is suspended.
    for (const QString& guid : guids) {
      auto finding = userOnServer(guid);
      std::shared_ptr<Contact> contact = co_await std::move(finding);
      store(std::move(contact));
    }
  }
};

class ServerContacts final : public CodecContactManager {
 public:
  QCoro::Task<std::shared_ptr<Contact>> findContactOnServer(QString guid) override {
    auto finding = userOnServer(std::move(guid));
    std::shared_ptr<Contact> contact = co_await std::move(finding);
    co_return contact;
  }
  QCoro::Task<std::shared_ptr<Contact>> findContactByAccountId(QString accountId) override {
    UserInfoRequest request;
    request.searchType = SearchType::mervoId;
    request.searchValues = {accountId};
    auto searching = UserService::searchUser({request});
    const auto found = co_await std::move(searching);
    // No answer and an empty answer both give null here, unlike the lookup by GUID. With several
    // hits the first is taken.
    if (!found || found->isEmpty()) co_return std::shared_ptr<Contact>();
    std::shared_ptr<Contact> contact = found->first();
    co_return contact;
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact, bool, bool,
                                            bool) override {
    co_return store(std::move(contact));
  }
};

}  // namespace

// Each set of services is copied, given its contacts and set again as a whole, which keeps its
// other members. A slot already filled is left alone, so a second call changes nothing.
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
  EnginePorts ports = enginePorts();
  if (!ports.contacts) {
    ports.contacts = std::make_shared<EngineContactLookups>();
    setEnginePorts(std::move(ports));
  }
}

}  // namespace mervo::driver
