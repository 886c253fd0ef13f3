/*
 * Runs performBiometricAuthentication() against fakes and checks what it asks of the platform and
 * how refusals and errors become false. The fixture installs the sources for each test: fake
 * device facts that hand out the fake authentication, and a text lookup that answers with the key
 * in angle brackets. The tests set up the fakes, call prompt(), and then read the recorded
 * requests and log lines. The installed sources are global to the process, so they are cleared
 * after each test.
 */
#include "platform/biometric_functions.h"

#include "support/fake_biometrics.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mervo::biometric_functions_test {
namespace {

class BiometricPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _device->authentication = _platform;
    setBiometricPromptSources({_device, [this](QObject* context, const QString& key) {
                                 // The context is recorded before the possible throw, so a failed
                                 // lookup leaves its trace too. A key such as "cancel" comes back
                                 // as "<cancel>", which lets a test see which text was asked for.
                                 _contexts.push_back(context);
                                 if (_catalogueFailure) throw std::runtime_error("no catalogue");
                                 return QStringLiteral("<%1>").arg(key);
                               }});
  }
  // The installed lookup holds a pointer to this fixture and must not outlive it.
  void TearDown() override { setBiometricPromptSources({}); }

  bool prompt() {
    const auto answer = test::runTask(performBiometricAuthentication(&_window));
    // An empty optional means the task gave no value; it is reported here so that it does not pass
    // for a plain false.
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(false);
  }

  std::shared_ptr<test::FakeBiometricDeviceFacts> _device =
      std::make_shared<test::FakeBiometricDeviceFacts>();
  std::shared_ptr<test::FakeBiometricAuthentication> _platform =
      std::make_shared<test::FakeBiometricAuthentication>();
  // A bare object is enough for the window, as only its address is compared.
  QObject _window;
  std::vector<QObject*> _contexts;
  bool _catalogueFailure = false;
  test::LogCapture _logs;
};

TEST_F(BiometricPromptTest, NotAvailableWarnsWithoutAsking) {
  _device->available = false;
  EXPECT_FALSE(prompt());
  setBiometricPromptSources({});  // nothing installed yet counts as not available
  EXPECT_FALSE(prompt());
  // Two prompts were made, one per way of being unavailable, and each one logs the warning once.
  EXPECT_EQ(_logs.messages(LogLevel::Warning),
            QStringList(2, QStringLiteral("Biometrics not available!")));
  EXPECT_EQ(_logs.records().front().loggerName, QStringLiteral("Functions"));
  EXPECT_TRUE(_platform->requests.empty());
}

TEST_F(BiometricPromptTest, PassesTheTextsOfTheOfferedKindAndReturnsTheAnswer) {
  struct Case {
    bool weak;
    bool strong;
    QString hint;
    QString reason;
  };
  // Weak wins when both kinds are offered, as in the first row; with neither, the hint and the
  // reason stay empty but the platform is still asked.
  const Case cases[] = {
      {true, true, "<authBiometricSetupWeak>", "<authBiometricUseWeak>"},
      {false, true, "<authBiometricSetupStrong>", "<authBiometricUseStrong>"},
      {false, false, "", ""},
  };
  for (const auto& c : cases) {
    for (bool answer : {true, false}) {
      SCOPED_TRACE(c.reason.toStdString() + (answer ? " yes" : " no"));
      _device->weak = c.weak;
      _device->strong = c.strong;
      _platform->answer = answer;
      // The fake keeps its requests across prompts, so without this the size check below would
      // fail from the second round on.
      _platform->requests.clear();
      EXPECT_EQ(prompt(), answer);
      ASSERT_EQ(_platform->requests.size(), 1u);
      const auto& request = _platform->requests.front();
      EXPECT_EQ(request.reason, c.reason);
      EXPECT_EQ(request.messages.hint, c.hint);
      EXPECT_EQ(request.messages.cancelButton, QStringLiteral("<cancel>"));
      EXPECT_EQ(request.messages.title, QStringLiteral("<settings>"));
      const BiometricOptions defaults;
      EXPECT_EQ(request.options.biometricOnly, defaults.biometricOnly);
      EXPECT_EQ(request.options.stickyAuth, defaults.stickyAuth);
      EXPECT_EQ(request.options.useErrorDialogs, defaults.useErrorDialogs);
      EXPECT_EQ(request.options.sensitiveTransaction, defaults.sensitiveTransaction);
    }
  }
  for (QObject* context : _contexts) EXPECT_EQ(context, &_window);
  EXPECT_TRUE(_logs.messages(LogLevel::Warning).isEmpty());
}

TEST_F(BiometricPromptTest, NoPlatformHandleGivesFalseSilently) {
  _device->authentication = nullptr;
  EXPECT_FALSE(prompt());
  // The missing warning is what tells this case from a device that is not available.
  EXPECT_TRUE(_logs.messages(LogLevel::Warning).isEmpty());
}

TEST_F(BiometricPromptTest, ErrorsOnTheWayBecomeFalseWithAWarning) {
  _platform->failure = QStringLiteral("sensor locked");
  EXPECT_FALSE(prompt());
  // The first error has to go, so that the second warning can only come from the text lookup.
  _platform->failure.reset();
  _catalogueFailure = true;
  EXPECT_FALSE(prompt());
  EXPECT_EQ(_logs.messages(LogLevel::Warning),
            (QStringList{QStringLiteral("Biometrics problem: sensor locked"),
                         QStringLiteral("Biometrics problem: no catalogue")}));
}

}  // namespace
}  // namespace mervo::biometric_functions_test
