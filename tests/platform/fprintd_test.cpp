// Fingerprints through fprintd, against a service of our own on a private bus: the calls of a
// verification, its results, and the device without the service or prints.
#include "dbus_mock.h"
#include "functions/errors.h"
#include "platform/biometrics_dbus.h"
#include "support/task_helpers.h"

#include <QDBusObjectPath>

#include <gtest/gtest.h>

namespace mervo::test::fprintd_test {
namespace {

// The manager hands out this path, the mock serves the reader on it and the signals name it as
// their sender, so all three have to use the same one.
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

#define REQUIRE_BUS(bus) \
  if (!(bus).running()) GTEST_SKIP() << "no private bus: " << (bus).error().toStdString()

// fprintd with one reader and a right index finger enrolled.
struct Fprintd {
  // Members are destroyed in reverse order, so the daemon, declared first, outlives the services
  // and the client connected to it.
  PrivateDBus system;
  std::unique_ptr<MockService> manager;
  RecordingDBusObject device;
  std::shared_ptr<BiometricAuthentication> biometrics;

  // The bound limits how long a verification waits for a result; a test that sends none passes a
  // short one.
  bool start(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (!system.running()) return false;
    manager =
        std::make_unique<MockService>(system.address(), QStringLiteral("net.reactivated.Fprint"),
                                      QStringLiteral("/net/reactivated/Fprint/Manager"));
    manager->object.answer(QStringLiteral("GetDefaultDevice"), [](const QDBusMessage&) {
      return QVariantList{QVariant::fromValue(QDBusObjectPath(kDevicePath))};
    });
    device.answer(QStringLiteral("ListEnrolledFingers"), [](const QDBusMessage&) {
      return QVariantList{QStringList{QStringLiteral("right-index-finger")}};
    });
    biometrics = createFprintdBiometricAuthentication(system.address(), bound);
    return manager->ready() && manager->serve(kDevicePath, &device);
  }
  // The reader's results once the verification has started.
  void scan(const QList<std::pair<QString, bool>>& statuses) {
    // A result sent before the verification has started would find nobody waiting for it. The
    // recorded calls are never cleared, so this holds back only the first verification of a
    // Fprintd; a later one on the same reader would pass at once.
    ASSERT_TRUE(
        waitUntil([this] { return device.calls().contains(QStringLiteral("VerifyStart any")); }));
    for (const auto& [result, done] : statuses) {
      QDBusMessage signal =
          QDBusMessage::createSignal(kDevicePath, QStringLiteral("net.reactivated.Fprint.Device"),
                                     QStringLiteral("VerifyStatus"));
      // The flag tells whether the verification is over; with false the reader goes on scanning.
      signal << result << done;
      ASSERT_TRUE(manager->bus().send(signal));
    }
  }
};

TEST(FprintdTest, AMatchingFingerPassesAndTheReaderIsClaimedAndReleased) {
  Fprintd fprintd;
  REQUIRE_BUS(fprintd.system);
  ASSERT_TRUE(fprintd.start());
  EXPECT_EQ(runTask(fprintd.biometrics->isDeviceSupported()), std::optional<bool>(true));
  EXPECT_EQ(runTask(fprintd.biometrics->availableBiometrics()),
            std::optional<QList<BiometricKind>>(QList<BiometricKind>{BiometricKind::fingerprint}));
  // The check has to be under way while scan() plays the reader. Waiting for its answer here, as
  // runTask() does, would block before any result is sent.
  PendingTask<bool> check(fprintd.biometrics->authenticate(QStringLiteral("Unlock"), {}, {}));
  // The retry comes with done set to false and must not settle the check; the match after it does.
  fprintd.scan(
      {{QStringLiteral("verify-retry-scan"), false}, {QStringLiteral("verify-match"), true}});
  ASSERT_TRUE(check.wait());
  EXPECT_TRUE(check.result());
  // VerifyStop and Release may reach the mock after the answer is known, so the test waits for all
  // five calls before it compares their order.
  ASSERT_TRUE(waitUntil([&] { return fprintd.device.calls().size() == 5; }));
  EXPECT_EQ(fprintd.device.calls(),
            (QStringList{QStringLiteral("ListEnrolledFingers"), QStringLiteral("Claim"),
                         QStringLiteral("VerifyStart any"), QStringLiteral("VerifyStop"),
                         QStringLiteral("Release")}));
}

TEST(FprintdTest, AnotherFingerOrNoScanInTimeFailsAndABrokenReaderIsAnError) {
  Fprintd fprintd;
  REQUIRE_BUS(fprintd.system);
  // The short bound of 300 ms lets the check without any scan end soon.
  ASSERT_TRUE(fprintd.start(std::chrono::milliseconds(300)));
  PendingTask<bool> other(fprintd.biometrics->authenticate(QStringLiteral("Unlock"), {}, {}));
  fprintd.scan({{QStringLiteral("verify-no-match"), true}});
  ASSERT_TRUE(other.wait());
  EXPECT_FALSE(other.result());

  PendingTask<bool> none(fprintd.biometrics->authenticate(QStringLiteral("Unlock"), {}, {}));
  // No result is sent this time, so the check ends when the bound runs out, and that counts as a
  // refusal and not as an error.
  ASSERT_TRUE(none.wait());
  EXPECT_FALSE(none.result());
  // One Release for each of the two checks: the reader is given back after a timeout as well, or
  // the next Claim could find it taken.
  EXPECT_EQ(fprintd.device.calls().filter(QStringLiteral("Release")).size(), 2);

  // A reader that cannot be claimed says nothing about the finger, so it surfaces as an exception
  // where a wrong finger gives false.
  fprintd.device.fail(QStringLiteral("Claim"),
                      QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"));
  PendingTask<bool> busy(fprintd.biometrics->authenticate(QStringLiteral("Unlock"), {}, {}));
  ASSERT_TRUE(busy.wait());
  EXPECT_THROW(busy.result(), MervoError);
}

TEST(FprintdTest, WithoutPrintsOrWithoutFprintdNothingIsAvailable) {
  Fprintd fprintd;
  REQUIRE_BUS(fprintd.system);
  ASSERT_TRUE(fprintd.start());
  // A failure wins over an answer in the mock, so the finger that start() enrolled no longer
  // counts. The error for no enrolled prints has to become an empty list and must not reach the
  // caller.
  fprintd.device.fail(QStringLiteral("ListEnrolledFingers"),
                      QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"));
  EXPECT_EQ(runTask(fprintd.biometrics->availableBiometrics()),
            std::optional<QList<BiometricKind>>(QList<BiometricKind>{}));

  // Destroying the mock closes its connection and with it gives up the service's name. The daemon
  // keeps running, so the object created next reaches a bus on which nobody answers for fprintd.
  fprintd.manager.reset();  // the service is gone
  const auto absent = createFprintdBiometricAuthentication(fprintd.system.address());
  EXPECT_EQ(runTask(absent->isDeviceSupported()), std::optional<bool>(false));
  EXPECT_EQ(runTask(absent->availableBiometrics()),
            std::optional<QList<BiometricKind>>(QList<BiometricKind>{}));
  // Without the service, authentication is refused with false; it does not throw as the busy
  // reader does.
  EXPECT_EQ(runTask(absent->authenticate(QStringLiteral("Unlock"), {}, {})),
            std::optional<bool>(false));
}

}  // namespace
}  // namespace mervo::test::fprintd_test
