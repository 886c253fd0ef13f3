// The real account manager with a stored, open account (its server calls, index entries and
// profile queue recorded), and recording fakes of the contact page, the picture picker and the
// confirmation server.
#pragma once

#include "application/account_wiring.h"
#include "database/database_manager.h"
#include "functions/enum_names.h"
#include "functions/guid_functions.h"
#include "middleware/account_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings/settings_manager.h"
#include "model/account.h"
#include "model/device.h"
#include "support/fake_identity_services.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"
#include "support/ui/ui_fixture.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/account/edit_account_widget_presenter.h"
#include "ui/shared/widget_ports.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QStringList>

#include <gtest/gtest.h>

namespace mervo::test {

// A PNG of one colour, as a picked picture arrives.
inline QByteArray pngOf(QColor colour, QSize size = QSize(40, 30)) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // Image plugins write only to an open device, so the buffer is opened before the save. It writes
  // straight into bytes, which holds the whole encoded picture on return.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Logs each server call as one line of text and answers it with `answer`. A test makes the server
// refuse by setting that to false before the call.
class RecordingServerCalls : public AccountServerCalls {
 public:
  bool answer = true;
  QStringList calls;
  std::vector<std::optional<QString>> phones;
  QCoro::Task<bool> updateAccount(std::shared_ptr<Account> account, bool imageChanged) override {
    // The text is taken from the account at the time of the call, so later changes don't alter the
    // log. Nickname "Annie" with imageChanged true gives "update Annie 1"; an account without a
    // nickname shows "-".
    calls
        << QStringLiteral("update %1 %2").arg(account->nickname().value_or("-")).arg(imageChanged);
    // Gets one entry for each update, in the same order. Kept as an optional, so a number that is
    // not set stays distinct from an empty one.
    phones.push_back(account->phone());
    co_return answer;
  }
  QCoro::Task<bool> deleteAccount() override {
    calls << QStringLiteral("delete");
    co_return answer;
  }
};

// Answers both calls with success and records nothing, so the manager's work on the own contact
// entry does not fail on this port. The same value comes back whatever the GUID.
class AcceptingContacts : public OwnContactEntries {
 public:
  QCoro::Task<std::optional<QString>> getCieForContactGuid(QString) override {
    co_return QStringLiteral("5001:{cie}");
  }
  QCoro::Task<bool> updateLocalContactEntry(std::shared_ptr<Contact>, bool, bool, bool) override {
    co_return true;
  }
};

// Keeps the queued profile messages in call order and reports success without sending anything.
class RecordingQueue : public ProfileUpdateQueue {
 public:
  QStringList queued;
  QCoro::Task<bool> addOutgoingUpdateProfileMessage(bool imageChanged) override {
    queued << QStringLiteral("updateProfile %1").arg(imageChanged);
    co_return true;
  }
  QCoro::Task<bool> addOutgoingDeleteProfileImageMessage() override {
    queued << QStringLiteral("deleteProfileImage");
    co_return true;
  }
};

// The contact page: a label that records how it was asked for.
class RecordingContactScreens : public ContactDetailsScreens {
 public:
  struct Request {
    QString guid;
    bool hideButtonRow = true;
    bool showChatButton = false;
    // Kept so that a test can act as a button of the page by calling it, and see from the returned
    // bool whether the action was taken.
    std::function<bool(QString, InfoButton)> onAction;
  };
  std::vector<Request> requests;
  QWidget* contactWidget(QString guid, bool hideButtonRow, bool showChatButton,
                         std::function<bool(QString, InfoButton)> onAction) override {
    requests.push_back({guid, hideButtonRow, showChatButton, onAction});
    auto* page = new QLabel(QStringLiteral("contact ") + guid);
    page->setObjectName(QStringLiteral("fakeContactPage"));
    return page;
  }
};

// Hands over `next` before pickPfp returns, so a test can check the effect on the following line.
// An unset `next` delivers no picture, and a set one is delivered again at each pick.
class FakePicker : public ProfilePicturePicker {
 public:
  std::optional<QByteArray> next;
  int calls = 0;
  void pickPfp(QWidget*, bool, std::function<void(std::optional<QByteArray>)> result) override {
    ++calls;
    result(next);
  }
};

// The confirmation server: records the requests, answers as told; one code is right.
class FakeConfirmation : public ContactConfirmation {
 public:
  // Lives outside the fake because the factory makes the confirmation objects itself. The fixture
  // holds the same Shared, so a test can change the answers and read the records without reaching
  // the object that the page uses.
  struct Shared {
    QStringList requests;
    QStringList confirmations;
    bool requestAnswer = true;
    QString rightCode = QStringLiteral("123456");
  };
  explicit FakeConfirmation(std::shared_ptr<Shared> shared) : _shared(std::move(shared)) {}
  QCoro::Task<bool> requestConfirmationCode(QString info, SearchType type) override {
    _shared->requests << name(type) + QLatin1Char(' ') + info;
    // The count already includes this request, so the first accepted one gets "code-1". A refused
    // request leaves the earlier id in place but still uses up a number.
    if (_shared->requestAnswer) _id = QStringLiteral("code-%1").arg(_shared->requests.size());
    const bool answer = _shared->requestAnswer;
    co_return answer;
  }
  QCoro::Task<bool> confirmConfirmationCode(QString code, std::optional<QString> id,
                                            SearchType type) override {
    // The id is only written down for the test to compare, with "-" for none. The code alone
    // decides the answer.
    _shared->confirmations << name(type) + QLatin1Char(' ') + code + QLatin1Char(' ') +
                                  id.value_or(QStringLiteral("-"));
    co_return code == _shared->rightCode;
  }
  std::optional<QString> confirmationCodeId() const override { return _id; }

 private:
  static QString name(SearchType type) {
    return type == SearchType::phone ? QStringLiteral("phone") : QStringLiteral("email");
  }
  std::shared_ptr<Shared> _shared;
  std::optional<QString> _id;
};

// An empty home route under the pages the tests open.
inline void showHomeRoute(UiFixture& ui) {
  // The builder makes a new widget each time it is called, so showing the route does not depend on
  // an earlier page still being there.
  ui.navigator.addRoute(kHomeRoute, [](const QVariant&) { return new QWidget; });
  ui.navigator.showRoute(kHomeRoute);
  UiFixture::processEvents();
}

// Opens what `build` makes as the route `name`; the page of type W in it, else null.
template <class W>
W* showPageRoute(UiFixture& ui, const QString& name, std::function<QWidget*()> build) {
  // The route keeps its own copy of `build`, since the navigator may call it after this function
  // has returned.
  ui.navigator.addRoute(name, [build](const QVariant&) { return build(); });
  ui.navigator.showRoute(name);
  UiFixture::processEvents();
  QWidget* top = ui.navigator.currentWidget();
  // findChild looks at descendants only. The cast below covers the case where the route's widget
  // is itself the page.
  if (auto* found = top->findChild<W*>()) return found;
  return qobject_cast<W*>(top);
}

// Joins the real manager to the fakes for the length of one test. The constructor resets the
// singletons before it installs anything, and the destructor uninstalls before it resets, so no
// state passes to the next test.
class AccountFixture {
 public:
  AccountFixture() {
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
    installAccountServices();
    identity.secureStorage->hasStorageKey = true;
    EXPECT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
    manager().setServerCalls(server);
    manager().setOwnContactEntries(contacts);
    manager().setProfileUpdateQueue(queue);
    // The lambda holds its own reference to the shared state, and each confirmation it makes
    // reports to that same state.
    ContactConfirmation::setFactoryForTests(
        [shared = confirmation] { return std::make_unique<FakeConfirmation>(shared); });
    ProfilePicturePicker::install(&picker);
    ContactDetailsScreens::install(&contactScreens);
  }
  ~AccountFixture() {
    // The picker and the contact screens were installed as plain pointers to members. They are
    // taken out here because the destructor body still runs before those members are destroyed.
    ContactDetailsScreens::install(nullptr);
    ProfilePicturePicker::install(nullptr);
    ContactConfirmation::setFactoryForTests(nullptr);
    uninstallAccountServices();
    AccountManager::resetForTests();
    SettingsManager::resetForTests();
  }
  static AccountManager& manager() { return AccountManager::instance(); }

  // Stores the account with a device and makes it the current one; a new GUID unless given.
  std::shared_ptr<Account> open(ContactFields fields, OVKeyPairMap keys = {},
                                QString accountGuid = {}) {
    const QString guid = accountGuid.isEmpty() ? newAccountGuid() : accountGuid;
    AccountInfo info = testAccountInfo(guid, 1);
    // Read before `fields` is moved into the account below; afterwards its strings could be empty.
    info.setAccountId(fields.accountId);
    auto database = *runTask(DatabaseManager::instance().databaseForAccount(info));
    EXPECT_TRUE(database);
    auto account = std::make_shared<Account>(guid, std::move(keys), std::move(fields));
    EXPECT_TRUE(*runTask(database->saveAccount(account)));
    auto device = std::make_shared<Device>(ovNewGuid(GuidType::device));
    device->setIsThisDevice(true);
    EXPECT_TRUE(*runTask(database->saveDevice(device)));
    EXPECT_TRUE(*runTask(database->setAccountPreferences(QStringLiteral("{}"))));
    // The switch below is given only the GUID. The account, its device, its preferences and this
    // index entry are therefore all in place before it runs.
    manager().accountInfoHandler().addAccount(std::make_shared<AccountInfo>(info));
    EXPECT_TRUE(*runTask(manager().switchToAccountWithGuid(guid)));
    // Returns the manager's object, not the one built above, so a test reads and changes the same
    // account as the pages.
    return manager().currentAccount();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  StoreEnvironment env;
  IdentityServicesFixture identity;
  std::shared_ptr<RecordingServerCalls> server = std::make_shared<RecordingServerCalls>();
  std::shared_ptr<AcceptingContacts> contacts = std::make_shared<AcceptingContacts>();
  std::shared_ptr<RecordingQueue> queue = std::make_shared<RecordingQueue>();
  std::shared_ptr<FakeConfirmation::Shared> confirmation =
      std::make_shared<FakeConfirmation::Shared>();
  FakePicker picker;
  RecordingContactScreens contactScreens;
};

}  // namespace mervo::test
