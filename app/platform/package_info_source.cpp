/*
 * Builds the package information from what QCoreApplication holds at the moment of each call, so
 * the host must have set it before. instance() picks between this source and the one a test
 * installed, which is shared and stays alive until replaced.
 */
#include "platform/package_info_source.h"

#include <QCoreApplication>

#include <algorithm>

namespace mervo {
namespace {

// The host sets the application name, organisation domain and "version+build" at start; an
// empty field is passed on as empty, which every reader takes as absent.
class QtPackageInfoSource final : public PackageInfoSource {
 public:
  QCoro::Task<std::optional<PackageInfo>> packageInfo() override {
    const QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) co_return std::nullopt;
    PackageInfo info;
    info.appName = name;
    info.packageName = packageNameFrom(name, QCoreApplication::organizationDomain());
    const QString version = QCoreApplication::applicationVersion();
    // "1.4.0+27" gives version "1.4.0" and build number "27"; without a plus sign the build number
    // is empty.
    info.version = version.section(QLatin1Char('+'), 0, 0);
    info.buildNumber = version.section(QLatin1Char('+'), 1);
    co_return info;
  }
};

std::shared_ptr<PackageInfoSource>& packageOverrideSource() {
  static std::shared_ptr<PackageInfoSource> source;
  return source;
}

}  // namespace

QString packageNameFrom(const QString& applicationName, const QString& organizationDomain) {
  // Empty parts are dropped, so a stray dot as in ".example.org" leaves no empty section in the
  // name.
  QStringList parts = organizationDomain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (parts.isEmpty()) return applicationName;
  std::reverse(parts.begin(), parts.end());
  return parts.join(QLatin1Char('.')) + QLatin1Char('.') + applicationName;
}

PackageInfoSource& PackageInfoSource::instance() {
  static QtPackageInfoSource platform;
  if (packageOverrideSource()) return *packageOverrideSource();
  return platform;
}

void PackageInfoSource::setInstanceForTests(std::shared_ptr<PackageInfoSource> source) {
  packageOverrideSource() = std::move(source);
}

}  // namespace mervo
