// The settings pages over the real settings store of a temporary account: its account
// preferences on disk, the application-wide preferences, the file directories for custom
// backgrounds, the product's configurator, and taps and lookups on the pages' widgets.
#pragma once

#include "config/application_configuration.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "functions/locale_texts.h"
#include "middleware/account_manager.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings_fixture.h"
#include "model/account.h"
#include "model/device.h"
#include "support/ui/realistic_account.h"
#include "ui/root/screen_ports.h"
#include "ui/settings/settings_list_widget.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/theme/theme_controller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <optional>

namespace mervo::test {

// The theme mode in the settings store, as start-up installs it.
class StoreThemeModes final : public ThemeModeStore {
 public:
  ThemeMode themeMode() const override { return SettingsManager::instance().themeMode(); }
  void setThemeMode(ThemeMode mode) override { SettingsManager::instance().setThemeMode(mode); }
  QCoro::Task<> flushSettings(bool shouldNotify) override {
    co_await SettingsManager::instance().flushSettings(shouldNotify);
  }
};

class SettingsScreensTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(files.isValid());
    setPlatformDirectoriesForTests(PlatformDirectories{files.filePath(QStringLiteral("support")),
                                                       files.filePath(QStringLiteral("cache")),
                                                       files.filePath(QStringLiteral("tmp"))});
    ASSERT_TRUE(runTask(ovInitFileFunctions()).value_or(false));
    PreferencesManager::instance().resetForTests(files.filePath(QStringLiteral("prefs.json")));
    ASSERT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
    ApplicationConfiguration::instance().setConfigurator(std::make_shared<Mervo2Config>());
    ThemeModeStore::setInstance(std::make_shared<StoreThemeModes>());
    load(QStringLiteral("{}"));
  }
  void TearDown() override {
    ApplicationConfiguration::resetForTests();
    PreferencesManager::instance().resetForTests(QString());
    ThemeModeStore::setInstance(nullptr);
    ThemeController::resetForTests();
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
    SettingsTest::TearDown();
  }

  // A fresh store that reads the document written to disk.
  static void reloadFromDisk() {
    SettingsManager::resetForTests();
    ASSERT_TRUE(runVoidTask(settings().initializeSettings()));
  }

  // The fixture's `chat` as a shared object, as the pages take it.
  std::shared_ptr<Chat> sharedChat() const {
    return std::make_shared<Chat>(chat.guid(), true, ChatType::private_);
  }

  template <typename W = QWidget>
  static W* find(QWidget* root, const QString& name) {
    return root->findChild<W*>(name);
  }
  // The widgets of that name whose property has the value.
  static QList<QWidget*> withProperty(QWidget* root, const QString& name, const char* property,
                                      const QVariant& value) {
    QList<QWidget*> found;
    for (QWidget* w : root->findChildren<QWidget*>(name)) {
      if (w->property(property) == value) found << w;
    }
    return found;
  }
  static void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }

  QTemporaryDir files;
};

// The model's texts from the installed catalogue, as the application installs them.
class InstalledTexts final : public CatalogueTexts {
 public:
  std::optional<QString> text(const QString& key) const override {
    const QString value = TextCatalogue::current().text(key);
    if (value.isEmpty()) return std::nullopt;
    return value;
  }
};

// The pages as the realistic account sees them: its own account opened by the account manager
// (with its device, so the pages read its name, picture and device name as for a real one), its
// contacts, and the program's version.
class RealisticSettingsScreensTest : public SettingsScreensTest {
 protected:
  void SetUp() override {
    SettingsScreensTest::SetUp();
    realistic.emplace();
    AccountManager::resetForTests();
    const Account& model = *realistic->account.account;
    ContactFields fields{.accountId = model.accountId(),
                         .nickname = model.nickname(),
                         .phone = model.phone(),
                         .email = model.email(),
                         .firstname = model.firstname(),
                         .lastname = model.lastname(),
                         .profileImage = model.profileImage(),
                         .trustStatus = TrustStatus::verified,
                         .contactType = ContactType::own};
    // The fixture's database is the one of this test's GUID.
    own = std::make_shared<Account>(guid, OVKeyPairMap{}, std::move(fields));
    auto database = env.accounts.currentDatabase;
    ASSERT_TRUE(database);
    ASSERT_TRUE(*runTask(database->saveAccount(own)));
    auto device = std::make_shared<Device>(ovNewGuid(GuidType::device));
    device->setIsThisDevice(true);
    device->setName(realistic->account.deviceName());
    ASSERT_TRUE(*runTask(database->saveDevice(device)));
    ASSERT_TRUE(*runTask(database->setAccountPreferences(document())));
    AccountInfo info = testAccountInfo(guid, 1);
    info.setAccountId(own->accountId());
    AccountManager::instance().accountInfoHandler().addAccount(std::make_shared<AccountInfo>(info));
    ASSERT_TRUE(*runTask(AccountManager::instance().switchToAccountWithGuid(guid)));
    own = AccountManager::instance().currentAccount();
    ASSERT_TRUE(own);
    IdentityServices services = identityServices();
    auto directory = std::make_shared<FakeIdentityDirectory>();
    directory->account = own;
    for (const auto& contact : realistic->account.contacts) directory->contacts.push_back(contact);
    services.directory = directory;
    setIdentityServices(std::move(services));
    // The messages' texts as the message views draw them, in the installed catalogue.
    ModelServices messageTexts = modelServices();
    messageTexts.texts = std::make_shared<InstalledTexts>();
    setModelServices(std::move(messageTexts));
    ASSERT_TRUE(runVoidTask(settings().initializeSettings()));
  }
  void TearDown() override {
    AccountManager::resetForTests();
    realistic.reset();
    SettingsScreensTest::TearDown();
  }

  const RealisticAccount& data() const { return realistic->account; }

  std::optional<ScopedRealisticAccount> realistic;
  std::shared_ptr<Account> own;
};

// The realistic account with the home page's screens installed, as the settings menu needs.
class RealisticMenuScreensTest : public RealisticSettingsScreensTest {
 protected:
  void SetUp() override {
    RealisticSettingsScreensTest::SetUp();
    HomeScreenFactory::setInstance(&screens);
  }
  void TearDown() override {
    TextCatalogue::setCurrent(nullptr);
    HomeScreenFactory::setInstance(nullptr);
    BottomBarState::resetForTests();
    RealisticSettingsScreensTest::TearDown();
  }

  // The menu in a list column of 400 beside the host of `selected` ("settingsListWidget" and
  // "settingsWidget"), as the home page lays them out.
  static QWidget* menuBesideHost(const QString& selected) {
    auto* columns = new QWidget;
    columns->setObjectName(QStringLiteral("columns"));
    columns->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(columns);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* menu = new SettingsListWidget([](std::optional<QString>) {}, selected);
    menu->setFixedWidth(400);
    row->addWidget(menu);
    row->addWidget(new SettingsWidget(settingsItemFromString(selected)), 1);
    return columns;
  }

  InstalledHomeScreens screens;
};

}  // namespace mervo::test
