// A private environment for one test of the application core: UTC as the local zone, temporary
// platform directories, package information, and a fresh preference store.
#pragma once

#include "config/application_configuration.h"
#include "config/globals.h"
#include "functions/assets.h"
#include "functions/file_functions.h"
#include "functions/package_info.h"
#include "middleware/preferences/preferences_manager.h"
#include "platform/package_info_source.h"
#include "state/locale_controller.h"
#include "support/fake_core_platform.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace mervo::test {

class AppTestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // The C library reads TZ again when tzset() is called, so the variable must be set before that
    // call.
    qputenv("TZ", "UTC");
    ::tzset();
    ASSERT_TRUE(root.isValid());
    directories = {root.filePath(QStringLiteral("support")), root.filePath(QStringLiteral("cache")),
                   root.filePath(QStringLiteral("tmp"))};
    setPlatformDirectoriesForTests(directories);
    packageSource = std::make_shared<FakePackageInfoSource>();
    PackageInfoSource::setInstanceForTests(packageSource);
    setCurrentPackageInfo(packageSource->info);
    // The store is pointed at a file inside this test's own directory before initialize() runs, so
    // no preferences carry over from another test.
    PreferencesManager::instance().resetForTests(root.filePath(QStringLiteral("prefs.json")));
    ASSERT_TRUE(runVoidTask(PreferencesManager::instance().initialize()));
  }

  void TearDown() override {
    // These settings are process-wide and outlive the fixture; one left in place would leak into
    // the next test in the same process.
    Globals::resetForTests();
    ApplicationConfiguration::resetForTests();
    LocaleController::resetForTests();
    AppLocale::setCurrent(QStringLiteral("en"));
    TextCatalogue::setCurrent(nullptr);
    resetFileFunctionsForTests();
    setPlatformDirectoriesForTests(std::nullopt);
    PackageInfoSource::setInstanceForTests(nullptr);
    setCurrentPackageInfo(std::nullopt);
    setAssetOverrideDirectoryForTests(QString());
  }

  // <support>/<package>/logs
  QString logDirectory() const {
    // The package name is fixed here, so it has to match the one that the fake package source
    // reports.
    return directories.support + QStringLiteral("/net.mervo.app/logs");
  }

  // The directory is deleted with the fixture object, which happens after TearDown() has already
  // withdrawn the paths that point into it.
  QTemporaryDir root;
  PlatformDirectories directories;
  std::shared_ptr<FakePackageInfoSource> packageSource;
};

}  // namespace mervo::test
