// The settings pages over the real settings store of a temporary account: its account
// preferences on disk, the application-wide preferences, the file directories for custom
// backgrounds, the product's configurator, and taps and lookups on the pages' widgets.
#pragma once

#include "config/application_configuration.h"
#include "functions/file_functions.h"
#include "middleware/preferences/preferences_manager.h"
#include "middleware/settings_fixture.h"
#include "ui/theme/theme_controller.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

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

}  // namespace mervo::test
