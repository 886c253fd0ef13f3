// The installed program's package information (name, package name, version, build number), as
// the platform reports it at start.
#pragma once

#include <QString>

#include <optional>

namespace mervo {

struct PackageInfo {
  QString appName;
  QString packageName;
  QString version;
  QString buildNumber;

  friend bool operator==(const PackageInfo&, const PackageInfo&) = default;
};

// Set once by the environment set-up; nothing before that.
const std::optional<PackageInfo>& currentPackageInfo();
void setCurrentPackageInfo(std::optional<PackageInfo> info);

// The package name, "unknown" while there is none.
QString packageNameOrUnknown();

}  // namespace mervo
