/*
 * Tests the DeviceState singleton's connectivity checks, layout sizes, biometrics, brightness and
 * device description, with fakes for the host lookup, the clock and the platform services. The
 * fixture installs its fakes before a test touches DeviceState::instance(), because that first use
 * already starts a lookup. Tests then change a fake's answers, move the fake clock past the 5 s
 * limits or the 10 s re-check, and read back state, notifications and log lines. The singleton
 * outlives a single test, so TearDown resets it.
 */
#include "state/device_state.h"

#include "support/fake_biometrics.h"
#include "support/fake_clock.h"
#include "support/fake_core_platform.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <QSysInfo>

#include <gtest/gtest.h>

namespace mervo::device_state_test {
namespace {

using test::FakeHostLookup;

class DeviceStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lookup = std::make_shared<FakeHostLookup>();
    HostLookup::setInstanceForTests(lookup);
    biometrics = std::make_shared<test::FakeBiometricAuthentication>();
    biometrics->supported = false;
    // Hands out the fixture's own fake, so a test can still change it once DeviceState exists. The
    // lambda captures this, so TearDown must clear the factory before the fixture is destroyed.
    DeviceState::setBiometricFactoryForTests([this] { return biometrics; });
  }
  // Order matters: hanging lookups are released, 30 s pass (more than the 5 s timeout and the 10 s
  // re-check) and queued Qt events run while the fakes are still installed. Then the singleton is
  // reset, and the overrides go last.
  void TearDown() override {
    lookup->releaseAll();
    clock.advance(std::chrono::seconds(30));
    QCoreApplication::processEvents();
    DeviceState::resetForTests();
    DeviceState::setBiometricFactoryForTests(nullptr);
    HostLookup::setInstanceForTests(nullptr);
  }

  // A task that yields no value counts as online, so a false result proves that the check finished
  // and answered offline; a true result alone does not prove that it finished.
  bool check(bool killAutoUpdate = false, bool withAutoUpdate = true) {
    return test::runTask(DeviceState::instance().checkConnectivity(
                             DeviceState::defaultOnlineCheckHost(), killAutoUpdate, withAutoUpdate))
        .value_or(true);
  }

  test::FakeClock clock;
  // standing answers lookup after lookup, an entry pushed to script serves one lookup, and the
  // size of hosts is the number of lookups made.
  std::shared_ptr<FakeHostLookup> lookup;
  std::shared_ptr<test::FakeBiometricAuthentication> biometrics;
};

TEST_F(DeviceStateTest, OfflineAtStartNotifiesOnce) {
  lookup->standing = FakeHostLookup::failure();
  test::LogCapture logs;
  auto& state = DeviceState::instance();  // the first use starts the check
  int notified = 0;
  // Subscribed after the first lookup has already turned the state offline, so notified leaves
  // that change out; the log line below is the evidence for it.
  const ChangeSubscription listening(&state, [&] { ++notified; });
  EXPECT_FALSE(state.online());
  EXPECT_TRUE(state.initialized());
  EXPECT_EQ(lookup->hosts, QStringList{QStringLiteral("localhost")});
  EXPECT_EQ(
      logs.count(LogLevel::Info,
                 QStringLiteral("_notifyListeners: connectivity changed => false (localhost => ")),
      1);
  EXPECT_EQ(logs.count(LogLevel::Fine,
                       QStringLiteral("updateConnectivityState: result = Host not found")),
            1);
  // Still offline at the next automatic checks: no further notification.
  clock.advance(std::chrono::seconds(10));
  // One lookup at the start, one at 10 s and one at 20 s make the 3 expected below.
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(lookup->hosts.size(), 3);
  EXPECT_EQ(notified, 0);
  lookup->standing = FakeHostLookup::online();
  clock.advance(std::chrono::seconds(10));
  EXPECT_TRUE(state.online());
  EXPECT_EQ(notified, 1);
}

TEST_F(DeviceStateTest, ChecksWithinFiveSecondsAnswerTheHeldValue) {
  auto& state = DeviceState::instance();
  EXPECT_EQ(lookup->hosts.size(), 1);
  lookup->standing = FakeHostLookup::failure();
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(check());  // throttled: the value of the previous lookup
  EXPECT_EQ(lookup->hosts.size(), 1);
  // 1 s + 4 s = 5 s since the first lookup: the limit itself is already outside the throttle, so
  // the failing answer is now fetched. The re-check at 10 s is still ahead and adds no lookup.
  clock.advance(std::chrono::seconds(4));
  EXPECT_FALSE(state.lookupThrottled());
  EXPECT_FALSE(check());
  EXPECT_EQ(lookup->hosts.size(), 2);
}

// Until the timeout the value held before stays: online at 4999 ms, offline at 5000 ms.
TEST_F(DeviceStateTest, AHangingLookupCountsAsOfflineAfterFiveSeconds) {
  lookup->script.push_back(FakeHostLookup::hanging());
  auto& state = DeviceState::instance();
  EXPECT_TRUE(state.lookupRunning());
  EXPECT_TRUE(state.online());
  clock.advance(std::chrono::milliseconds(4999));
  EXPECT_TRUE(state.online());
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(state.online());
  EXPECT_FALSE(state.lookupRunning());
  // The automatic re-check, armed when the first check ended, hangs as well.
  lookup->script.push_back(FakeHostLookup::hanging());
  // The first check ended at 5 s, so the re-check starts at 15 s and times out at 20 s. Counted
  // from the start of the first check, it would run from 10 s to 15 s and be over here.
  clock.advance(std::chrono::seconds(10));
  EXPECT_TRUE(state.lookupRunning());
  clock.advance(std::chrono::seconds(5));
  EXPECT_FALSE(state.lookupRunning());
  EXPECT_FALSE(state.online());
}

TEST_F(DeviceStateTest, KillAndRearmOfTheAutomaticRecheck) {
  auto& state = DeviceState::instance();
  EXPECT_TRUE(state.autoCheckArmed());
  // Without auto update and without kill: the re-check stays armed.
  clock.advance(std::chrono::seconds(6));
  check(false, false);
  EXPECT_TRUE(state.autoCheckArmed());
  // The kill applies only with auto update off.
  check(true, true);
  EXPECT_TRUE(state.autoCheckArmed());
  // The lookup at 6 s has just been made, so this call falls within the throttle; the kill takes
  // effect all the same.
  check(true, false);
  EXPECT_FALSE(state.autoCheckArmed());
  const auto lookups = lookup->hosts.size();
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(lookup->hosts.size(), lookups);
  check();
  EXPECT_TRUE(state.autoCheckArmed());
  clock.advance(std::chrono::seconds(10));
  // One lookup comes from check(), long past the throttle, and one from the re-check 10 s later,
  // which arms the next.
  EXPECT_EQ(lookup->hosts.size(), lookups + 2);
  EXPECT_TRUE(state.autoCheckArmed());
}

// Below 750 there is one column, so main and details both get the full width. From 750 on the
// width is split by flex shares out of 1000.
TEST_F(DeviceStateTest, LayoutMetrics) {
  struct Case {
    double width;
    bool desktop;
    int mainFlex;
    double mainWidth;
    double detailsWidth;
  };
  // For 1600 the shares are 272 and 728: 1.6 * 272 = 435.2 and 1.6 * 728 = 1164.8. At 749 the
  // shares are still 314 and 686, but the widths ignore them.
  const std::vector<Case> cases = {
      {749, false, 314, 749, 749},
      {750, true, 314, 750.0 / 1000 * 314, 750.0 / 1000 * 686},
      {1000, true, 314, 314, 686},
      {1600, true, 272, 435.2, 1164.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const LayoutContext context{c.width};
    EXPECT_EQ(DeviceState::isTabletOrDesktop(context), c.desktop);
    EXPECT_EQ(DeviceState::ovMainColumnFlex(context), c.mainFlex);
    EXPECT_EQ(DeviceState::ovDetailsColumnFlex(context), 1000 - c.mainFlex);
    EXPECT_DOUBLE_EQ(DeviceState::ovMainColumnWidth(context), c.mainWidth);
    EXPECT_DOUBLE_EQ(DeviceState::ovDetailsColumnWidth(context), c.detailsWidth);
  }
  // Without an argument the root layout provider decides. Before one is set here the answer is
  // desktop; a provider reporting 600 turns it round.
  EXPECT_TRUE(DeviceState::isTabletOrDesktop());
  DeviceState::setRootLayoutContextProvider(
      [] { return std::optional<LayoutContext>(LayoutContext{600}); });
  EXPECT_FALSE(DeviceState::isTabletOrDesktop());
  EXPECT_TRUE(DeviceState::isNotTabletOrDesktop());
}

TEST_F(DeviceStateTest, Biometrics) {
  test::LogCapture logs;
  auto& state = DeviceState::instance();
  EXPECT_FALSE(state.canCheckBiometrics());
  EXPECT_FALSE(state.localAuthentication());
  EXPECT_TRUE(logs.contains(QStringLiteral("initBiometrics: Biometrics not supported on device.")));

  biometrics->supported = true;
  biometrics->kinds = {BiometricKind::weak, BiometricKind::strong};
  // Support was read when the singleton was created, so the changed fake shows up only after this
  // second initialisation, which also creates localAuthentication().
  ASSERT_TRUE(test::runVoidTask(state.initBiometrics()));
  EXPECT_TRUE(state.canCheckBiometrics());
  EXPECT_TRUE(state.hasWeakIdentification());
  EXPECT_TRUE(state.hasStrongIdentification());
  EXPECT_FALSE(state.hasFaceIdentification());
  ASSERT_TRUE(state.localAuthentication());
  EXPECT_TRUE(state.biometricFacts()->biometricsAvailable());
  EXPECT_TRUE(
      logs.contains(QStringLiteral("initBiometrics: canCheckBiometrics = true, availableBiometrics "
                                   "= [BiometricKind.weak, BiometricKind.strong]")));
  EXPECT_TRUE(test::runTask(state.localAuthentication()->authenticate({}, QStringLiteral("why")))
                  .value_or(false));
  EXPECT_TRUE(biometrics->requests.back().options.biometricOnly);
  EXPECT_TRUE(biometrics->requests.back().options.sensitiveTransaction);
}

TEST_F(DeviceStateTest, BrightnessFailuresGiveTheNeutralAnswers) {
  auto brightness = std::make_shared<test::FakeScreenBrightness>();
  ScreenBrightness::setInstanceForTests(brightness);
  auto& state = DeviceState::instance();
  ASSERT_TRUE(test::runVoidTask(state.setApplicationBrightness()));
  EXPECT_EQ(test::runTask(state.applicationBrightness()), 1.0);
  ASSERT_TRUE(test::runVoidTask(state.resetApplicationBrightness()));
  EXPECT_EQ(test::runTask(state.applicationBrightness()), 0.4);
  brightness->fail = true;
  test::LogCapture logs;
  EXPECT_EQ(test::runTask(state.systemBrightness()), -1.0);
  ASSERT_TRUE(test::runVoidTask(state.setApplicationBrightness()));
  EXPECT_EQ(
      logs.count(LogLevel::Warning, QStringLiteral("systemBrightness: Failed with no brightness")),
      1);
  EXPECT_EQ(logs.count(LogLevel::Warning,
                       QStringLiteral("setSystemBrightness: Failed with no brightness")),
            1);
  ScreenBrightness::setInstanceForTests(nullptr);
}

TEST_F(DeviceStateTest, DeviceInformation) {
  auto source = std::make_shared<test::FakeDeviceInfoSource>();
  DeviceInfoSource::setInstanceForTests(source);
  test::LogCapture logs;
  ASSERT_TRUE(test::runVoidTask(DeviceState::initializeDeviceInfo()));
  ASSERT_TRUE(DeviceState::deviceInfo().has_value());
  EXPECT_EQ(DeviceState::deviceInfo()->name, QStringLiteral("DESK-1"));
  EXPECT_EQ(DeviceState::deviceInfo()->model, QStringLiteral("Windows PC"));
  EXPECT_TRUE(DeviceState::platformVersion().endsWith(QStringLiteral("10.0.19045")));
  EXPECT_EQ(DeviceState::platformFull(),
            QStringLiteral("windows ") + DeviceState::platformVersion());
  EXPECT_TRUE(logs.contains(QStringLiteral("initializeDeviceInfo: No camera or no permission.")));
  // Labels are right-aligned to the 14 characters of LOCALIZEDMODEL, so MODEL gets nine leading
  // spaces; a change in the padding breaks this match.
  EXPECT_TRUE(logs.contains(QStringLiteral(
      "initializeDeviceInfo: DeviceInfo = \n        ------------------------\n         MODEL: "
      "Windows PC\nLOCALIZEDMODEL: Windows PC\n          NAME: DESK-1\n")));
  DeviceInfoSource::setInstanceForTests(nullptr);
}

// Linux describes itself: the distribution as model, the host name, the kernel; not a Windows PC.
TEST_F(DeviceStateTest, DeviceInformationOnLinuxComesFromTheRunningSystem) {
  auto source = std::make_shared<test::FakeDeviceInfoSource>();
  source->info = PlatformDeviceInfo{};
  source->info.computerName = QStringLiteral("workstation");
  source->info.systemVersion = QStringLiteral("6.1.0-18-amd64");
  source->info.displayVersion = QStringLiteral("12");
  source->info.productName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
  source->info.systemName = QStringLiteral("linux");
  source->info.architecture = QStringLiteral("x86_64");
  DeviceInfoSource::setInstanceForTests(source);
  test::LogCapture logs;
  ASSERT_TRUE(test::runVoidTask(DeviceState::initializeDeviceInfo()));
  ASSERT_TRUE(DeviceState::deviceInfo().has_value());
  const DeviceInfo& info = *DeviceState::deviceInfo();
  EXPECT_EQ(info.model, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
  EXPECT_EQ(info.name, QStringLiteral("workstation"));
  EXPECT_EQ(info.systemname, QStringLiteral("linux"));
  EXPECT_EQ(info.architecture, QStringLiteral("x86_64"));
  // The version part is the product name in quotes, then the kernel; the quotes show where a name
  // with spaces ends.
  EXPECT_EQ(DeviceState::platformFull(),
            QStringLiteral("linux \"Debian GNU/Linux 12 (bookworm)\" 6.1.0-18-amd64"));
  EXPECT_TRUE(logs.contains(QStringLiteral("----------LINUX ---")));
  EXPECT_FALSE(logs.contains(QStringLiteral("Windows PC")));

  // Without os-release the kernel alone; a name outside printable ASCII loses those characters
  // (it goes into the user agent).
  source->info.productName.clear();
  // describeDevice() works on the struct passed in, so no new initializeDeviceInfo() is needed.
  EXPECT_EQ(describeDevice(source->info).model, QStringLiteral("Linux PC"));
  EXPECT_EQ(describeDevice(source->info).systemversion, QStringLiteral("6.1.0-18-amd64"));
  // The ü and the inner quotes are dropped, and tab plus space end up as one space. The outer pair
  // are then the only quotes left.
  source->info.productName = QStringLiteral("Ubuntü \"24.04\"\t LTS");
  EXPECT_EQ(describeDevice(source->info).systemversion,
            QStringLiteral("\"Ubunt 24.04 LTS\" 6.1.0-18-amd64"));
  DeviceInfoSource::setInstanceForTests(nullptr);
}

// The real source on this machine: whatever it runs, it is not reported as Windows.
TEST_F(DeviceStateTest, ThePlatformSourceDescribesThisMachine) {
  DeviceInfoSource::setInstanceForTests(nullptr);
  ASSERT_TRUE(test::runVoidTask(DeviceState::initializeDeviceInfo()));
  const DeviceInfo& info = *DeviceState::deviceInfo();
  EXPECT_EQ(info.systemname, QSysInfo::kernelType());
  EXPECT_EQ(info.name, QSysInfo::machineHostName());
  EXPECT_NE(info.model, QStringLiteral("Windows PC"));
  // The fixed prefix ties this test to a Linux host, while the other expected values are read from
  // QSysInfo at run time.
  EXPECT_TRUE(DeviceState::platformFull().startsWith(QStringLiteral("linux ")));
  EXPECT_TRUE(DeviceState::platformFull().endsWith(QSysInfo::kernelVersion()));
}

}  // namespace
}  // namespace mervo::device_state_test
