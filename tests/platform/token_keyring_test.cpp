// The token key in the desktop's keyring: our own Secret Service on a private bus records what
// libsecret asks, a key file moves in, a locked keyring asks first, and without a keyring the
// key file serves.
#include "dbus_mock.h"
#include "platform/secret_keyring.h"
#include "platform/token_protector.h"
#include "support/task_helpers.h"
#include "support/test_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mervo::test::token_keyring_test {
namespace {

const QByteArray kKey = QByteArray(32, '\x5a');
const QString kToken = QStringLiteral("9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b");
const QString kCreate = QStringLiteral("CreateItem Mervo token key trellan_token_key replace=True");
// Set for the process that runs the case without a session bus.
constexpr char kWithoutSessionBus[] = "MERVO_KEYRING_CHILD_WITHOUT_BUS";

std::optional<QString> sealed(TokenProtector& protector, const QString& token) {
  return runTask(protector.protect(token)).value_or(std::nullopt);
}
std::optional<QString> opened(TokenProtector& protector, const QString& stored) {
  return runTask(protector.unprotect(stored)).value_or(std::nullopt);
}

// One private bus stands for the session's for the whole suite: libsecret keeps one session
// connection per process. Each case starts its own keyring stand-in
// (tests/platform/secret_service_mock.py) on it.
class TokenKeyringTest : public ::testing::Test {
 protected:
  // The process started without a session bus has none of its own either.
  static void SetUpTestSuite() {
    if (withoutSessionBus()) return;
    bus = new PrivateDBus();
    previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus->running()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
  }
  static void TearDownTestSuite() {
    resetSecretServiceForTests();
    if (!bus) return;
    delete bus;
    bus = nullptr;
    qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress);
  }
  void SetUp() override {
    if (bus && !bus->running()) GTEST_SKIP() << "no private bus: " << bus->error().toStdString();
    resetSecretServiceForTests();
  }
  static bool withoutSessionBus() { return qEnvironmentVariableIsSet(kWithoutSessionBus); }
  void TearDown() override {
    if (mock.state() == QProcess::NotRunning) return;
    mock.terminate();
    mock.waitForFinished(3000);
  }

  bool startKeyring(const QStringList& options = {}) {
    // Its faults show in the test's output.
    mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter, which has the D-Bus and GLib modules.
    mock.start(QStringLiteral("/usr/bin/python3"),
               QStringList{sourceDir() + QStringLiteral("/tests/platform/secret_service_mock.py"),
                           bus->address()} +
                   options);
    const bool ready = waitUntil([this] { return calls().contains(QStringLiteral("ready")); });
    return ready;
  }
  QStringList calls() {
    printed += QString::fromUtf8(mock.readAllStandardOutput());
    return printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  std::string callText() { return calls().join(QLatin1Char('|')).toStdString(); }
  // Without a keyring answering, the key goes into an owner-only file beside the data.
  void expectTheKeyFileServes() {
    const auto protector = TokenKeyringTest::protector(keyFile);
    const auto stored = sealed(*protector, kToken);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(QFile::exists(keyFile));
    EXPECT_EQ(QFile(keyFile).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::Permissions());
    EXPECT_EQ(opened(*protector, *stored), kToken);
    QFile::remove(keyFile);
  }
  static std::shared_ptr<TokenProtector> protector(const QString& keyFile) {
    return std::make_shared<KeyringTokenProtector>(createSecretServiceKeyring(), keyFile);
  }

  static inline PrivateDBus* bus = nullptr;
  static inline QByteArray previousAddress;
  QProcess mock;
  QString printed;
  QTemporaryDir dir;
  const QString keyFile = dir.filePath(QStringLiteral("token.key"));
};

TEST_F(TokenKeyringTest, ANewKeyGoesIntoTheKeyringAndNoFileIsWritten) {
  ASSERT_TRUE(startKeyring());
  const auto stored = sealed(*protector(keyFile), kToken);
  ASSERT_TRUE(stored) << callText();
  EXPECT_TRUE(stored->startsWith(QStringLiteral("gc1:")));
  EXPECT_FALSE(stored->contains(kToken));
  EXPECT_FALSE(QFile::exists(keyFile));
  EXPECT_TRUE(calls().contains(kCreate)) << callText();

  // A later run (a new connection) reads the key back from the keyring.
  resetSecretServiceForTests();
  EXPECT_EQ(opened(*protector(keyFile), *stored), kToken);
  EXPECT_TRUE(calls().contains(QStringLiteral("GetSecrets"))) << callText();
  EXPECT_EQ(calls().count(kCreate), 1);
}

TEST_F(TokenKeyringTest, AKeyFileMovesIntoTheKeyringWithoutLoss) {
  ASSERT_TRUE(startKeyring());
  FileKeyTokenProtector file(keyFile);
  const auto stored = sealed(file, kToken);
  const auto fileKey = file.readKey();
  ASSERT_TRUE(stored && fileKey);

  EXPECT_EQ(opened(*protector(keyFile), *stored), kToken);
  EXPECT_TRUE(calls().contains(kCreate)) << callText();
  EXPECT_FALSE(QFile::exists(keyFile));
  // The keyring alone opens it now, and what is sealed next uses the same key.
  const auto later = protector(keyFile);
  EXPECT_EQ(opened(*later, *stored), kToken);
  const auto next = sealed(*later, QStringLiteral("next"));
  ASSERT_TRUE(next);
  EXPECT_EQ(FileKeyTokenProtector::open(*next, *fileKey), QStringLiteral("next"));
  EXPECT_EQ(calls().count(kCreate), 1);
}

TEST_F(TokenKeyringTest, ALockedKeyringAsksFirstAndADismissalReplacesNothing) {
  struct Case {
    const char* name;
    QStringList options;
    std::optional<QString> token;
  };
  const QString secret = QString::fromLatin1(kKey.toBase64());
  const QString item = QStringLiteral("--item");
  const QString locked = QStringLiteral("--locked");
  const std::vector<Case> cases = {
      {"unlocked", {item, secret}, kToken},
      {"unlocked by the user", {item, secret, locked}, kToken},
      {"prompt dismissed", {item, secret, locked, QStringLiteral("--dismiss")}, std::nullopt},
  };
  const auto stored = FileKeyTokenProtector::seal(kToken, kKey);
  ASSERT_TRUE(stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    printed.clear();
    resetSecretServiceForTests();
    ASSERT_TRUE(startKeyring(c.options));
    EXPECT_EQ(opened(*protector(keyFile), *stored), c.token) << callText();
    EXPECT_EQ(calls().contains(QStringLiteral("Prompt")), c.options.contains(locked)) << callText();
    // Sealing after a dismissal must not replace the locked key with a new one.
    EXPECT_TRUE(sealed(*protector(keyFile), kToken));
    EXPECT_FALSE(calls().contains(kCreate)) << callText();
    EXPECT_EQ(QFile::exists(keyFile), !c.token);
    QFile::remove(keyFile);
  }
}

TEST_F(TokenKeyringTest, WithoutAKeyringTheOwnerOnlyKeyFileServes) {
  {
    SCOPED_TRACE("a session bus without a keyring on it");
    expectTheKeyFileServes();
  }
  // No session bus at all, in a process started without one: changed here, the environment
  // would be written while libsecret's threads from the cases before may read it.
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString());
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("none")));
  environment.insert(QString::fromLatin1(kWithoutSessionBus), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=TokenKeyringTest.WithoutASessionBusInAProcess")});
  ASSERT_TRUE(child.waitForFinished(60'000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(TokenKeyringTest, WithoutASessionBusInAProcess) {
  if (!withoutSessionBus()) GTEST_SKIP() << "run by WithoutAKeyringTheOwnerOnlyKeyFileServes";
  expectTheKeyFileServes();
}

}  // namespace
}  // namespace mervo::test::token_keyring_test
