// The work of the jobs, over the engine's runners, the message service, the attachment manager,
// the contact manager and the configuration.
#include "api/message_service.h"
#include "config/application_configuration.h"
#include "controller/engine_ports.h"
#include "controller/incoming_controller.h"
#include "controller/job_controller.h"
#include "controller/outgoing_controller.h"
#include "database/providers/messages_db_provider.h"
#include "functions/async.h"
#include "functions/file_types.h"
#include "state/application_state.h"

namespace mervo {
namespace {

// Loads the message first, because the attachment manager takes the message and not its GUID. Ends
// quietly when no message has the GUID or no attachment manager is installed in the engine ports.
QCoro::Task<> downloadAttachment(QString messageGuid) {
  auto message = co_await MessagesDbProvider::instance().loadMessage(messageGuid);
  if (!message) co_return;
  if (const auto& attachments = enginePorts().attachments) {
    co_await attachments->downloadAttachmentOfMessage(message);
  }
}

QCoro::Task<> refreshBlockedUsers() {
  if (const auto& contacts = enginePorts().contacts) co_await contacts->refreshBlockedUserList();
}

// The update is asked for unforced, so it may answer notNeeded, and then the check for updates is
// left out. Every other result goes on to checkForUpdates.
QCoro::Task<> updateConfigurationThenCheck() {
  auto& configuration = ApplicationConfiguration::instance();
  const RetrieveConfigurationResult result = co_await configuration.updateConfiguration(false);
  if (result != RetrieveConfigurationResult::notNeeded) co_await configuration.checkForUpdates();
}

// Coroutine work is handed to runDetached under a name, so these void methods return without its
// result and the job does not learn how the work ended. The two receive methods are plain calls to
// the message service. awaitBackendAccess is the one method whose end the caller can wait for.
class ApplicationJobWorkers final : public JobWorkers {
 public:
  void processIncomingMessages(bool isFromPush, bool isSilentPush) override {
    runDetached(IncomingController::instance().processIncomingMessages(isFromPush, isSilentPush),
                QStringLiteral("processIncomingMessages"));
  }
  void processOutgoingMessages(QString caller) override {
    runDetached(OutgoingController::instance().processOutgoingMessages(std::move(caller)),
                QStringLiteral("processOutgoingMessages"));
  }
  void receiveMessages(bool isSilent, bool oneShot) override {
    MessageService::instance().receiveMessages(isSilent, oneShot);
  }
  void throttleReceiveMessages() override { MessageService::instance().throttleReceiveMessages(); }
  void downloadAttachmentOfMessage(QString messageGuid) override {
    // The GUID is moved into the coroutine's by-value parameter, so it lives on after this method
    // has returned. The task's name differs from the method's, which matters when looking for it.
    runDetached(downloadAttachment(std::move(messageGuid)),
                QStringLiteral("triggerMessageAttachmentDownload"));
  }
  void refreshBlockedUserList() override {
    runDetached(refreshBlockedUsers(), QStringLiteral("refreshBlockedUserList"));
  }
  void updateConfiguration() override {
    runDetached(updateConfigurationThenCheck(), QStringLiteral("updateConfiguration"));
  }
  void localizeFileTypeDescriptions() override {
    runDetached(loadFileTypeDescriptions(), QStringLiteral("localizeFileTypeDescriptions"));
  }
  QCoro::Task<> awaitBackendAccess() override {
    co_await ApplicationState::instance().backendAccess();
  }
};

}  // namespace

// The workers hold no state of their own, so a new object per call behaves like a shared one.
std::shared_ptr<JobWorkers> makeApplicationJobWorkers() {
  return std::make_shared<ApplicationJobWorkers>();
}

}  // namespace mervo
