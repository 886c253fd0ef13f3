// One account's store with the messaging engine's neighbours faked: a fake clock, the account's
// database, the model's fakes with the real job table behind Job::toQueue, a fresh application
// state and recording job workers.
#pragma once

#include "application/engine_wiring.h"
#include "controller/engine_ports.h"
#include "controller/engine_timing.h"
#include "controller/job_controller.h"
#include "controller/message_manager.h"
#include "database/database_manager.h"
#include "database/store_write_faults.h"
#include "state/application_state.h"
#include "state/device_state.h"
#include "support/fake_clock.h"
#include "support/fake_model_services.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/task_helpers.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace mervo::test {

// Notes which worker a job reached and with which arguments, without doing the work. Everything
// lands in one list, in the order of the calls.
class RecordingJobWorkers : public JobWorkers {
 public:
  QStringList calls;
  // When set, a volatile requestAuthToken job waits until the test releases it.
  bool holdBackendAccess = false;
  // The one waiting job; a second wait before release would replace its handle.
  std::coroutine_handle<> held;

  void processIncomingMessages(bool isFromPush, bool isSilentPush) override {
    calls << QStringLiteral("incoming push=%1 silent=%2").arg(isFromPush).arg(isSilentPush);
  }
  void processOutgoingMessages(QString caller) override { calls << "outgoing " + caller; }
  void receiveMessages(bool isSilent, bool oneShot) override {
    calls << QStringLiteral("receive silent=%1 oneShot=%2").arg(isSilent).arg(oneShot);
  }
  void throttleReceiveMessages() override { calls << QStringLiteral("throttle"); }
  void downloadAttachmentOfMessage(QString guid) override { calls << "download " + guid; }
  void refreshBlockedUserList() override { calls << QStringLiteral("blocked"); }
  void updateConfiguration() override { calls << QStringLiteral("configuration"); }
  void localizeFileTypeDescriptions() override { calls << QStringLiteral("fileTypes"); }
  QCoro::Task<> awaitBackendAccess() override {
    // Noted before the wait, so a test can see that the job has started while it is still held.
    calls << QStringLiteral("backendAccess");
    if (holdBackendAccess) {
      Hold hold{this};
      co_await hold;
    }
  }
  // Unlike the transport's release in the fakes, this leaves holdBackendAccess set, so the next
  // such job waits again.
  void release() {
    if (auto handle = std::exchange(held, nullptr)) handle.resume();
  }

 private:
  struct Hold {
    RecordingJobWorkers* owner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { owner->held = handle; }
    void await_resume() const noexcept {}
  };
};

class EngineTest : public ::testing::Test {
 protected:
  static constexpr char kMe[] = "0:{11111111-1111-4111-8111-111111111111}";
  // For tests that switch accounts; SetUp does not open it.
  static constexpr char kOtherAccount[] = "0:{99999999-1111-4111-8111-111111111111}";

  // The order matters: the account is signed in and its database opened before the providers are
  // set up anew, and the services and job workers follow once the store is there.
  void SetUp() override {
    EngineTiming::setTimes(std::nullopt);
    ApplicationState::resetForTests();
    models.signIn(QString::fromLatin1(kMe));
    database = env.openCurrentAccount(QString::fromLatin1(kMe));
    // A failed assertion leaves only SetUp, so the providers and services below are not installed
    // on a missing database.
    ASSERT_TRUE(database);
    DatabaseManager::instance().reInitDatabaseProviders();
    installEngineServices();
    JobController::setWorkers(workers);
  }

  void TearDown() override {
    // Pending retries are dropped before the faults are reset, so none can still write while the
    // test is being taken down.
    MessageManager::instance().dropStoreRetries();
    StoreWriteFaults::resetForTests();
    JobController::resetForTests();
    JobController::setWorkers(nullptr);
    setEnginePorts({});
    EngineTiming::setTimes(std::nullopt);
    // Its timers belong to this test's clock.
    DeviceState::resetForTests();
  }

  // Makes another account current, as the account switch does.
  std::shared_ptr<AccountDatabaseInstance> switchAccount(const QString& guid) {
    // The member database is not changed: rows() keeps reading the first account. Query the
    // returned instance for the new one.
    auto other = env.openCurrentAccount(guid);
    DatabaseManager::instance().reInitDatabaseProviders();
    return other;
  }

  std::vector<SqlRow> rows(const QString& sql) { return database->database()->query(sql); }

  // Declared first, so it is constructed before the store and the models and destroyed after them.
  FakeClock clock;
  StoreEnvironment env;
  FakeModelServices models;
  std::shared_ptr<AccountDatabaseInstance> database;
  std::shared_ptr<RecordingJobWorkers> workers = std::make_shared<RecordingJobWorkers>();
};

}  // namespace mervo::test
