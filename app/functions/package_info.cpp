/*
 * Holds one process-wide optional record in a function-local static, built on first use, which the
 * setter replaces whole and the getters read.
 */
#include "functions/package_info.h"

namespace mervo {
namespace {

std::optional<PackageInfo>& stored() {
  static std::optional<PackageInfo> info;
  return info;
}

}  // namespace

const std::optional<PackageInfo>& currentPackageInfo() {
  return stored();
}

void setCurrentPackageInfo(std::optional<PackageInfo> info) {
  stored() = std::move(info);
}

QString packageNameOrUnknown() {
  const auto& info = stored();
  // An empty name counts as no name.
  if (!info || info->packageName.isEmpty()) return QStringLiteral("unknown");
  return info->packageName;
}

}  // namespace mervo
