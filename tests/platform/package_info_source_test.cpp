/*
 * Checks how the application's name, version and domain become package information, and how the
 * client environment reports it. The first test sets the values on QCoreApplication and reads them
 * through the source; the second sets the current package information directly. Both change
 * process-wide state, which the fixture puts back after each test.
 */
#include "platform/package_info_source.h"
#include "application/client_environment.h"
#include "functions/package_info.h"
#include "support/task_helpers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace mervo::package_info_source_test {
namespace {

// The real source reads what the host set on the application.
class PackageInfoSourceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
    QCoreApplication::setOrganizationDomain(domain);
    setCurrentPackageInfo(std::nullopt);
  }
  // These are read when the fixture is built, before the test body changes anything, so TearDown
  // restores the host's own values.
  const QString name = QCoreApplication::applicationName();
  const QString version = QCoreApplication::applicationVersion();
  const QString domain = QCoreApplication::organizationDomain();
};

TEST_F(PackageInfoSourceTest, ReadsNameDomainVersionAndBuildAsTheHostSetsThem) {
  QCoreApplication::setApplicationName(QStringLiteral("mervo2"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.16.1+2995"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("example.org"));
  const auto info = test::runTask(PackageInfoSource::instance().packageInfo());
  // Two layers are checked: whether the task gave a result, and whether that result holds any
  // information.
  ASSERT_TRUE(info && *info);
  // The domain is reversed and the name appended, so example.org and mervo2 give
  // org.example.mervo2. The version splits at the plus sign into 1.16.1 and 2995.
  EXPECT_EQ(**info, (PackageInfo{"mervo2", "org.example.mervo2", "1.16.1", "2995"}));

  QCoreApplication::setOrganizationDomain(QString());
  QCoreApplication::setApplicationVersion(QString());
  const auto bare = test::runTask(PackageInfoSource::instance().packageInfo());
  ASSERT_TRUE(bare && *bare);
  // Without a domain the identifier is the bare name, with no leading dot, and an empty version
  // leaves both parts empty.
  EXPECT_EQ(**bare, (PackageInfo{"mervo2", "mervo2", "", ""}));
}

TEST_F(PackageInfoSourceTest, AnEmptyVersionOrBuildCountsAsAbsent) {
  const auto environment = createApplicationClientEnvironment();
  setCurrentPackageInfo(PackageInfo{"mervo2", "mervo2", "1.16.1", "2995"});
  EXPECT_EQ(environment->packageVersion(), QStringLiteral("1.16.1"));
  EXPECT_EQ(environment->packageBuildNumber(), QStringLiteral("2995"));
  setCurrentPackageInfo(PackageInfo{"mervo2", "", "", ""});
  EXPECT_EQ(environment->packageVersion(), std::nullopt);
  EXPECT_EQ(environment->packageBuildNumber(), std::nullopt);
  // The application name is still set here, so packageName reads the second field, the identifier.
  EXPECT_EQ(environment->packageName(), std::nullopt);
}

}  // namespace
}  // namespace mervo::package_info_source_test
