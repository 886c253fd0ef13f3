/*
 * Checks that the biometrics created for this platform exist but report no support, an empty list
 * of kinds and a refused authentication, each as a plain value and not as an error.
 */
#include "platform/biometrics.h"

#include "support/task_helpers.h"

#include <gtest/gtest.h>

namespace mervo::biometrics_test {
namespace {

TEST(LinuxBiometricsTest, ReportsNoBiometrics) {
  const auto platform = createPlatformBiometricAuthentication();
  ASSERT_TRUE(platform);
  EXPECT_EQ(test::runTask(platform->isDeviceSupported()), false);
  EXPECT_EQ(test::runTask(platform->availableBiometrics()), QList<BiometricKind>{});
  EXPECT_EQ(test::runTask(platform->authenticate(QStringLiteral("reason"), {}, {})), false);
  EXPECT_EQ(enumLogText(BiometricKind::strong), QStringLiteral("BiometricKind.strong"));
}

}  // namespace
}  // namespace mervo::biometrics_test
