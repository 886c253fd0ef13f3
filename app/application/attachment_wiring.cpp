/*
 * Stateless adapters pass the file-record and attachment calls of the model, the message service,
 * the processors and the engine on to FileController and AttachmentManager. A single shared
 * Attachments object stands behind the four attachment interfaces, so those callers reach the same
 * code whichever port they hold. The install functions copy the current bundle of ports, replace
 * only their own members and write the bundle back, which leaves ports set elsewhere in place.
 * Installing the file services also sets the hooks for previews and temporary file names.
 */
#include "application/attachment_wiring.h"

#include "api/message_service.h"
#include "controller/engine_ports.h"
#include "controller/file_controller.h"
#include "controller/processor_ports.h"
#include "functions/file_functions.h"
#include "functions/image_functions.h"
#include "functions/logger.h"
#include "middleware/attachment_manager.h"
#include "model/chat_message.h"
#include "model/model_services.h"
#include "ui/messages/preview_functions.h"

namespace mervo {
namespace {

const Logger attachmentWiringLogger(QStringLiteral("FileFunctions"));

// Both reach the singletons at each call, so that an instance started afresh is the one used.
class FileRecords final : public FileRecordController {
 public:
  // The record travels as a raw pointer and nothing here extends its life, so the caller has to
  // keep it until the returned task is done. The controller's own task is returned without a
  // coroutine in between.
  QCoro::Task<bool> putFileRecord(FileData* record) override {
    return FileController::instance().putFileRecord(record);
  }
  QCoro::Task<std::shared_ptr<FileData>> getFileRecord(QString guid) override {
    return FileController::instance().getFileRecord(std::move(guid));
  }
  QCoro::Task<> fdChanged(FileData* record, std::optional<FileState> newState,
                          bool shouldNotify) override {
    return FileController::instance().fdChanged(record, newState, shouldNotify);
  }
};

// Where two of the bases declare the same signature, the one override here answers both, so
// changing a method can affect several callers at once.
class Attachments final : public AttachmentService,
                          public AttachmentUploader,
                          public ProcessorAttachments,
                          public EngineAttachments {
 public:
  QCoro::Task<> deleteAttachmentsOfMessage(ChatMessage* message) override {
    return AttachmentManager::instance().deleteAttachmentsOfMessage(message);
  }
  QCoro::Task<QByteArray> loadFilePreviewForAttachment(Attachment* attachment,
                                                       QString caller) override {
    return AttachmentManager::instance().loadFilePreviewForAttachment(attachment,
                                                                      std::move(caller));
  }
  QCoro::Task<bool> uploadAttachment(std::shared_ptr<Attachment> attachment,
                                     std::shared_ptr<ChatMessage> message) override {
    return AttachmentManager::instance().uploadAttachment(std::move(attachment),
                                                          std::move(message));
  }
  // Static in the manager, so unlike its neighbours this call does not fetch the singleton.
  QCoro::Task<> initFileDataForMessageAttachment(std::shared_ptr<ChatMessage> message) override {
    co_await AttachmentManager::initFileDataForMessageAttachment(std::move(message));
  }
  void addMessagesToDownload(std::shared_ptr<ChatMessage> message) override {
    AttachmentManager::instance().addMessagesToDownload(std::move(message));
  }
  void addCouplingMessagesToDownload(std::shared_ptr<ChatMessage> message) override {
    AttachmentManager::instance().addCouplingMessagesToDownload(std::move(message));
  }
  // The port only wants to know whether the download worked: a record gives true, a null record
  // gives false, and the record itself is dropped.
  QCoro::Task<bool> downloadAttachmentOfMessage(std::shared_ptr<ChatMessage> message) override {
    const auto record =
        co_await AttachmentManager::instance().downloadAttachmentOfMessage(std::move(message));
    co_return record != nullptr;
  }
  QCoro::Task<> downloadAttachmentsOfMessages() override {
    return AttachmentManager::instance().downloadAttachmentsOfMessages();
  }
  QCoro::Task<> deleteAttachmentsOfMessageList(
      std::vector<std::shared_ptr<ChatMessage>> messages) override {
    return AttachmentManager::instance().deleteAttachmentsOfMessageList(std::move(messages));
  }
  // The one method of this class that goes to the file controller, since ownership is kept with
  // the file records and not with the attachment manager.
  QCoro::Task<> setNewFileOwner(QString fileGuid, QString ownerGuid) override {
    co_await FileController::instance().setNewFileOwner(std::move(fileGuid), std::move(ownerGuid));
  }
  QCoro::Task<std::optional<QString>> decryptAttachment(
      std::shared_ptr<ChatMessage> message, std::shared_ptr<Attachment> attachment) override {
    auto path = co_await AttachmentManager::instance().decryptAttachment(std::move(message),
                                                                         std::move(attachment));
    co_return path;
  }
};

// Created at the first call and kept until the program ends. A repeated installation therefore
// hands out the same adapter again.
std::shared_ptr<Attachments> attachments() {
  static const auto shared = std::make_shared<Attachments>();
  return shared;
}

}  // namespace

void installFileServices() {
  // Starting from a copy matters: the contact wiring sets its source in the same bundle, and a
  // fresh ModelServices would drop it.
  ModelServices services = modelServices();
  services.fileController = std::make_shared<FileRecords>();
  services.attachments = attachments();
  setModelServices(std::move(services));
  // The preview functions serve the manager's record set-up, the model and the controller.
  AttachmentManager::setPreviewLoader(&preview_functions::loadFilePreviewForAttachmentRaw);
  FileController::setPreviewSource(makePreviewFunctionsSource());
  // A std::exception ends here as a warning and a null QString, so the picture functions must read
  // an empty name as "write nothing". Exceptions of other types still pass through to the caller.
  setTemporaryFilenameProvider([](const QString& uuid) {
    try {
      return ovNewTemporaryFilename(uuid);
    } catch (const std::exception& error) {
      // Nothing is written under a refused name.
      attachmentWiringLogger.warning(QString::fromUtf8(error.what()));
      return QString();
    }
  });
}

std::shared_ptr<AttachmentUploader> attachmentUploader() {
  return attachments();
}

void installAttachmentPorts() {
  const auto shared = attachments();
  EnginePorts ports = enginePorts();
  ports.attachments = shared;
  setEnginePorts(std::move(ports));
  // The processors have a bundle of their own, which also holds the contact and company ports, so
  // it is copied and written back separately.
  ProcessorPorts processors = processorPorts();
  processors.attachments = shared;
  setProcessorPorts(std::move(processors));
}

}  // namespace mervo
