// The managers of the new device's take-over run, scripted: every call recorded, answers as
// told, hooks that run while a job's call waits; and the accepted sync data it starts from.
#pragma once

#include "model/account.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/device.h"
#include "ui/coupling/coupling_runner.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mervo::test {

inline Json json(const char* text) {
  return Json::parse(text);
}

// Records every call; answers as told. A chat job's row can be read while a call waits.
class ScriptedOperations : public CouplingOperations {
 public:
  QStringList calls;
  std::optional<QString> deviceGuid = QStringLiteral("dev-1");
  bool accountAdded = true;
  ContactSearchResult profile;
  std::vector<QString> localGuids;
  // Lets one batch fail while the others succeed: a batch is identified by the GUID of its first
  // record, and a GUID not entered here answers true.
  std::map<QString, bool> retrieveAnswers;  // by the first message's GUID; absent: true
  // The map hands out shared pointers, so a hook may edit a chat in place, replace its entry or
  // erase it, and the next chatWithGuid sees the result.
  std::map<QString, std::shared_ptr<Chat>> chats;
  std::function<void()> onRetrieve;
  std::function<void()> onRefreshGroup;
  std::function<void()> onFetch;
  std::function<void()> onSwitch;
  int wakeOn = 0;
  int wakeOff = 0;

  // Wake lock calls are counted apart from the list, so expectations on the order of calls need
  // not mention them.
  void enableWakeLock() override { ++wakeOn; }
  void disableWakeLock() override { ++wakeOff; }
  QCoro::Task<std::optional<QString>> addCoupledDevice(QString accountGuid,
                                                       std::shared_ptr<Device> device,
                                                       QString transactionId) override {
    // A device without a signing key is written as "-", which keeps the number of words in the
    // line constant. The device itself must not be null.
    calls << "addCoupledDevice " + accountGuid + " " + device->pkSign().value_or("-") + " " +
                 transactionId;
    co_return deviceGuid;
  }
  void couplingProcessStarted() override { calls << "couplingProcessStarted"; }
  QCoro::Task<bool> addNewAccountToDb(std::shared_ptr<Account>, std::shared_ptr<Device>) override {
    calls << "addNewAccountToDb";
    co_return accountAdded;
  }
  // The recorded word is "couplingDevice", not the method's name; expectations have to use that
  // word.
  void enterCouplingState() override { calls << "couplingDevice"; }
  bool couldSwitchToAccountWithGuid(QString) override {
    calls << "couldSwitchToAccountWithGuid";
    return true;
  }
  QCoro::Task<bool> switchToAccountWithGuid(QString) override {
    calls << "switchToAccountWithGuid";
    if (onSwitch) onSwitch();
    co_return true;
  }
  QCoro::Task<> initAuthenticationInterceptor() override {
    calls << "initAuthenticationInterceptor";
    co_return;
  }
  QCoro::Task<> refreshAndUpdateCurrentDevice() override {
    calls << "refreshAndUpdateCurrentDevice";
    co_return;
  }
  QCoro::Task<ContactSearchResult> findContactOnServer(QString guid) override {
    calls << "findContactOnServer " + guid;
    co_return profile;
  }
  // A missing image is recorded as "-", while an empty one leaves nothing after the space, so the
  // two can be told apart.
  QCoro::Task<> setEncryptedProfileImage(std::optional<QByteArray> image) override {
    calls << "setEncryptedProfileImage " + QString::fromLatin1(image.value_or("-"));
    co_return;
  }
  QCoro::Task<bool> saveCurrentAccountToDb() override {
    calls << "saveCurrentAccountToDb";
    co_return true;
  }
  std::vector<QString> localContactGuids() override { return localGuids; }
  QCoro::Task<std::shared_ptr<Contact>> fetchContact(QString guid) override {
    calls << "fetchContact " + guid;
    if (onFetch) onFetch();
    co_return std::make_shared<Contact>(guid);
  }
  QCoro::Task<bool> storeContact(std::shared_ptr<Contact> contact) override {
    calls << "storeContact " + contact->guid() + " " + contact->nickname().value_or("-");
    co_return true;
  }
  QCoro::Task<> restoreSettings(Json) override {
    calls << "restoreSettings";
    co_return;
  }
  QCoro::Task<bool> retrieveMessages(std::vector<DeviceCouplingMessage> records) override {
    calls << "retrieveMessages " + QString::number(records.size());
    // The hook runs after the call is recorded and before the answer is looked up, so it can still
    // change the answer of this very batch.
    if (onRetrieve) onRetrieve();
    // The batch must hold at least one record, since its first GUID is the key.
    const auto found = retrieveAnswers.find(records.front().guid);
    co_return found == retrieveAnswers.end() || found->second;
  }
  std::shared_ptr<Chat> chatWithGuid(QString guid) override {
    const auto found = chats.find(guid);
    return found == chats.end() ? nullptr : found->second;
  }
  void saveChat(std::shared_ptr<Chat> chat) override { calls << "saveChat " + chat->guid(); }
  QCoro::Task<bool> refreshGroupInfoFromServerIfNeeded(QString guid) override {
    calls << "refreshGroupInfo " + guid;
    if (onRefreshGroup) onRefreshGroup();
    co_return true;
  }
  QCoro::Task<> couplingProcessFinished() override {
    calls << "couplingProcessFinished";
    co_return;
  }
  QCoro::Task<> deduplicateCies() override {
    calls << "deduplicateCies";
    co_return;
  }
};

// Makes a new account and a new device at each call, so what one run changes in them does not
// reach the data of another.
inline SyncData syncData() {
  SyncData data;
  data.response = CouplingResponseType::accepted;
  data.account = std::make_shared<Account>(QStringLiteral("0:{acc}"), OVKeyPairMap{});
  data.device = std::make_shared<Device>(QStringLiteral("3:{dev}"));
  data.transactionId = QStringLiteral("tx");
  data.deviceKeySignature = QStringLiteral("sig");
  return data;
}

}  // namespace mervo::test
