/*
 * Connects the contact manager with the code that needs contacts: the model, the private index,
 * the account manager, the engine, the processors and the message codec. Small adapters translate
 * each port's signature into a manager call and look the manager up each time instead of holding
 * it. In the other direction the manager receives helpers for outgoing control messages, company
 * contacts, alerts and file sharing. Installation sets up the manager's own services first and
 * then the ports; removal runs backwards.
 */
#include "application/contact_wiring.h"

#include "api/message_codec_services.h"
#include "api/private_index_service.h"
#include "application/screen_wiring.h"
#include "controller/engine_ports.h"
#include "controller/outgoing_controller.h"
#include "controller/processor_ports.h"
#include "functions/async.h"
#include "middleware/account_manager.h"
#include "middleware/contact_manager.h"
#include "model/contact.h"
#include "model/contact_index_entry.h"
#include "model/model_services.h"
#include "ui/shared/widget_ports.h"
#include "ui/widgets/alert_dialog.h"

namespace mervo {
namespace {

// The adapters go through this function at each call and store no reference, so they reach
// whichever manager is current at that moment.
ContactManager& contacts() {
  return ContactManager::instance();
}

// ---- What the model and the lower layers read of the contacts, from the current instance.
class ManagerContactSource final : public ContactSource {
 public:
  // Answers at once from the memory map and does not fall back to the database; a caller that gets
  // null has to await getContactFromDb itself.
  std::shared_ptr<Contact> contactFromMemoryMap(const QString& guid) const override {
    return contacts().getContactFromMemoryMap(guid);
  }
  QCoro::Task<std::shared_ptr<Contact>> getContactFromDb(QString guid) override {
    auto contact = co_await contacts().getContactFromDb(std::move(guid));
    co_return contact;
  }
};

class ManagerIndexContacts final : public IndexContactManager {
 public:
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    auto result = co_await contacts().findContactOnServer(std::move(guid));
    co_return result;
  }
  // The three flags are plain bools passed by position, so swapping two of them would still
  // compile. Keep the order index, notify, map here and in the other adapters that forward this
  // call.
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact, bool storeInIndex,
                                            bool shouldNotify, bool shouldUpdateMap) override {
    const bool saved = co_await contacts().updateLocalContactEntry(std::move(contact), storeInIndex,
                                                                   shouldNotify, shouldUpdateMap);
    co_return saved;
  }
};

class ManagerOwnEntries final : public OwnContactEntries {
 public:
  QCoro::Task<std::optional<QString>> getCieForContactGuid(QString contactGuid) override {
    // The manager answers this lookup without suspending; the coroutine only fits it to the port.
    // The entry is reduced to its GUID, and a missing entry becomes nullopt.
    const auto entry = contacts().getCieForContactGuid(contactGuid);
    if (!entry) co_return std::nullopt;
    co_return entry->guid();
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                            bool shouldStoreInPrivateIndex, bool shouldNotify,
                                            bool shouldUpdateMap) override {
    const bool saved = co_await contacts().updateLocalContactEntry(
        std::move(contact), shouldStoreInPrivateIndex, shouldNotify, shouldUpdateMap);
    co_return saved;
  }
};

class EngineContactManager final : public EngineContacts {
 public:
  QCoro::Task<> confirmContactWithGuid(QString guid) override {
    co_await contacts().confirmContactWithGuid(std::move(guid));
  }
  QStringList privateContactGuids() const override { return contacts().privateContactGuids(); }
  QCoro::Task<> refreshBlockedUserList() override { co_await contacts().refreshBlockedUserList(); }
  // The index upload is held for the window: a run of messages from one sender uploads its
  // entry once.
  QCoro::Task<> updateCollectedContacts() override {
    co_await contacts().updateCollectedContactsSoon();
  }
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    auto result = co_await contacts().findContactOnServer(std::move(guid));
    co_return result;
  }
  // This port has no flags for notifying or for the memory map, so the manager's own choice
  // applies to both. The account and codec adapters pass them explicitly.
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                            bool storeInPrivateIndex) override {
    const bool saved =
        co_await contacts().updateLocalContactEntry(std::move(contact), storeInPrivateIndex);
    co_return saved;
  }
  QCoro::Task<> loadMissingContactsFromServer(QStringList guids) override {
    co_await contacts().loadMissingContactsFromServer(std::move(guids));
  }
};

class ProcessorContactManager final : public ProcessorContacts {
 public:
  bool isSystemContact(const QString& guid) const override {
    return ContactManager::isSystemContact(guid);
  }
  void collectContactForUpdate(std::shared_ptr<Contact> contact,
                               std::shared_ptr<ChatMessage> message, bool lastOnlineChanged,
                               bool adoptKey) override {
    // The port returns void, so the task cannot be awaited by the processor and runs detached
    // under the given label. The caller learns neither the result nor the time of completion and
    // must not rely on the contact being collected when this returns.
    runDetached(contacts().collectContactForUpdate(std::move(contact), std::move(message),
                                                   lastOnlineChanged, adoptKey),
                QStringLiteral("collectContactForUpdate"));
  }
  QCoro::Task<std::shared_ptr<Contact>> updateContactFromServer(QString guid) override {
    auto contact = co_await contacts().updateContactFromServer(std::move(guid));
    co_return contact;
  }
  QCoro::Task<> contactUpdatedInPrivateIndex(QString guid) override {
    co_await contacts().contactUpdatedInPrivateIndex(std::move(guid));
  }
};

class CodecContacts final : public CodecContactManager {
 public:
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    auto result = co_await contacts().findContactOnServer(std::move(guid));
    co_return result;
  }
  // Only the name differs: the manager offers this lookup as contactWithAccountId.
  QCoro::Task<std::shared_ptr<Contact>> findContactByAccountId(QString accountId) override {
    auto contact = co_await contacts().contactWithAccountId(std::move(accountId));
    co_return contact;
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact> contact,
                                            bool storeInPrivateIndex, bool shouldNotify,
                                            bool shouldUpdateMap) override {
    const bool saved = co_await contacts().updateLocalContactEntry(
        std::move(contact), storeInPrivateIndex, shouldNotify, shouldUpdateMap);
    co_return saved;
  }
};

// Lets the contact manager send mute and block changes through the outgoing controller, which is
// fetched at each call. The returned bool is the controller's answer, passed on unchanged.
class OutgoingControlQueue final : public ContactControlQueue {
 public:
  // The end time and the permanent flag go on as given; nothing here checks that they fit
  // together, for instance a permanent mute that also carries an end.
  QCoro::Task<bool> addOutgoingMuteUserMessage(QString guid, std::optional<DateTime> muteEnd,
                                               bool permanent) override {
    const bool queued = co_await OutgoingController::instance().addOutgoingMuteUserMessage(
        std::move(guid), std::move(muteEnd), permanent);
    co_return queued;
  }
  QCoro::Task<bool> addOutgoingUnmuteUserMessage(QString guid) override {
    const bool queued =
        co_await OutgoingController::instance().addOutgoingUnmuteUserMessage(std::move(guid));
    co_return queued;
  }
  QCoro::Task<bool> addOutgoingBlockUserMessage(QString guid) override {
    const bool queued =
        co_await OutgoingController::instance().addOutgoingBlockUserMessage(std::move(guid));
    co_return queued;
  }
  QCoro::Task<bool> addOutgoingUnblockUserMessage(QString guid) override {
    const bool queued =
        co_await OutgoingController::instance().addOutgoingUnblockUserMessage(std::move(guid));
    co_return queued;
  }
};

// The company functions, once they are installed as the processors' company port.
class ProcessorCompanyDirectory final : public ContactCompanyDirectory {
 public:
  QCoro::Task<> refreshCompanyContacts(bool force) override {
    // The port is looked up now because the company services are installed after the contacts.
    // Holding a copy of the shared pointer keeps the adapter alive while the refresh is suspended,
    // even if the port is reset meanwhile.
    const auto company = processorPorts().company;
    if (!company) co_return;
    co_await company->refreshCompanyContacts(force);
  }
};

class AlertServiceAlerts final : public ContactAlerts {
 public:
  QCoro::Task<> showAlert(QString title, QString message, QString buttonTitle) override {
    // The dialog takes the button text first and the title last, the opposite of this port. The
    // texts share one type, so a mix-up would compile and show them in the wrong places.
    auto showing =
        showAlertDialog(std::move(buttonTitle), std::move(message), nullptr, std::move(title));
    co_await std::move(showing);
  }
};

class InstalledFileSharing final : public ContactFileSharing {
 public:
  QCoro::Task<> shareFile(QString path) override {
    // Without an installed file sharing the request ends quietly, and the caller gets no sign that
    // nothing was shared.
    FileSharing* sharing = FileSharing::current();
    if (!sharing) co_return;
    co_await sharing->shareFile(std::move(path));
  }
};

}  // namespace

// Gives other code the alerts without exposing the adapter class; each call makes a new object,
// which is harmless as it has no state.
std::shared_ptr<ContactAlerts> makeAlertServiceAlerts() {
  return std::make_shared<AlertServiceAlerts>();
}

// The part that the manager needs towards the model, the private index and the account manager,
// without the engine, processor and codec ports. installContactServices builds on it.
void installContactManagerServices() {
  ModelServices model = modelServices();
  model.contacts = std::make_shared<ManagerContactSource>();
  setModelServices(std::move(model));
  IndexContactManager::setInstance(std::make_shared<ManagerIndexContacts>());
  AccountManager::instance().setOwnContactEntries(std::make_shared<ManagerOwnEntries>());
  // The hook is registered under a name, and the removal passes the same name with a null
  // function. Both strings must stay equal, or the hook would remain registered.
  AccountManager::setCurrentAccountClearedHook(QStringLiteral("ContactManager"), [] {
    // existing() can return null, unlike the reference from instance(); with no manager there is
    // nothing to clear and the hook does nothing.
    if (ContactManager* manager = ContactManager::existing()) manager->currentAccountCleared();
  });
  // Switched on last, once the sources and the hook are in place, and switched off first on
  // removal.
  ContactManager::syncPendingIndexUploads(true);
}

// Undoes the installation step by step in reverse, so the pending index uploads stop being
// synchronised before the sources they were installed with are taken away.
void uninstallContactManagerServices() {
  ContactManager::syncPendingIndexUploads(false);
  AccountManager::setCurrentAccountClearedHook(QStringLiteral("ContactManager"), nullptr);
  AccountManager::instance().setOwnContactEntries(nullptr);
  IndexContactManager::setInstance(nullptr);
  // Only the contact source is reset; the file controller and the attachments in the same bundle
  // stay.
  ModelServices model = modelServices();
  model.contacts.reset();
  setModelServices(std::move(model));
}

void installContactServices() {
  installContactManagerServices();
  // These four helpers are handed to the manager that is current now, whereas the adapters above
  // look the manager up anew for each call.
  ContactManager& manager = contacts();
  manager.setControlQueue(std::make_shared<OutgoingControlQueue>());
  manager.setCompanyDirectory(std::make_shared<ProcessorCompanyDirectory>());
  manager.setAlerts(makeAlertServiceAlerts());
  manager.setFileSharing(std::make_shared<InstalledFileSharing>());
  installContactScreens();

  // Engine, processors and codec each have their own bundle. Each is copied, given its contact
  // adapter and written back, so attachment, company and broadcast-list ports that are already set
  // survive.
  EnginePorts engine = enginePorts();
  engine.contacts = std::make_shared<EngineContactManager>();
  setEnginePorts(std::move(engine));
  ProcessorPorts processors = processorPorts();
  processors.contacts = std::make_shared<ProcessorContactManager>();
  setProcessorPorts(std::move(processors));
  MessageCodecServices codec = messageCodecServices();
  codec.contacts = std::make_shared<CodecContacts>();
  setMessageCodecServices(std::move(codec));
}

// Runs against the order of installation: the ports of codec, processors and engine go first, then
// the screens, and the manager's own services last, so that no port outlasts the services beneath
// it.
void uninstallContactServices() {
  MessageCodecServices codec = messageCodecServices();
  codec.contacts.reset();
  setMessageCodecServices(std::move(codec));
  ProcessorPorts processors = processorPorts();
  processors.contacts.reset();
  setProcessorPorts(std::move(processors));
  EnginePorts engine = enginePorts();
  engine.contacts.reset();
  setEnginePorts(std::move(engine));
  uninstallContactScreens();
  uninstallContactManagerServices();
}

}  // namespace mervo
