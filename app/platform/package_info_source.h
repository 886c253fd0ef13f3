// The platform's package information of the installed program.
#pragma once

#include "functions/package_info.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mervo {

// The package name: the organisation domain reversed, then the application name; the name
// alone without a domain ("example.org" and "app" give "org.example.app").
QString packageNameFrom(const QString& applicationName, const QString& organizationDomain);

class PackageInfoSource {
 public:
  virtual ~PackageInfoSource() = default;
  // None when the platform has none.
  virtual QCoro::Task<std::optional<PackageInfo>> packageInfo() = 0;

  // The platform's source unless a test installed another (nullptr restores it).
  static PackageInfoSource& instance();
  static void setInstanceForTests(std::shared_ptr<PackageInfoSource> source);
};

}  // namespace mervo
