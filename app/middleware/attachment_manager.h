// Decides whether a received attachment is downloaded now, prepares the file records of
// received attachments, runs downloads and uploads through the file controller, decrypts an
// attachment for forwarding and deletes the local copies of attachments.
#pragma once

#include "functions/change_notifier.h"
#include "model/model_services.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Account;
class Attachment;
class ChatMessage;
class FileData;
enum class AttachmentType;

// MessageManagerBase as the manager stores the messages it changes.
class AttachmentMessageStore {
 public:
  virtual ~AttachmentMessageStore() = default;
  virtual QCoro::Task<> saveMessageForChat(std::shared_ptr<ChatMessage> message) = 0;
  virtual QCoro::Task<> updateMessageWithChat(std::shared_ptr<ChatMessage> message) = 0;
};

// Missing ones: the message manager, the configured tenant's retention (`mrd` days).
struct AttachmentManagerHooks {
  std::shared_ptr<AttachmentMessageStore> messages;
  std::function<int()> retentionDays;
};

class AttachmentManager final : public ChangeNotifier, public AttachmentService {
 public:
  static AttachmentManager& instance();
  static void resetForTests();
  void setHooks(AttachmentManagerHooks hooks);
  // The screens' preview functions (stored preview, blob or file-type picture); without one,
  // only the attachment's own preview bytes. Kept across resetForTests.
  using PreviewLoader = std::function<QCoro::Task<QByteArray>(Attachment*, QString)>;
  static void setPreviewLoader(PreviewLoader loader);

  void addMessagesToDownload(std::shared_ptr<ChatMessage> message);
  void addCouplingMessagesToDownload(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> downloadAttachmentsOfMessages();
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachmentOfMessage(
      std::shared_ptr<ChatMessage> message, bool skipOwnAttachments = false);
  // Also the user's tap on a preview: no policy check.
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachment(std::shared_ptr<ChatMessage> message,
                                                            bool skipOwnAttachments = false);
  QCoro::Task<bool> shouldDownloadAttachment(std::shared_ptr<Attachment> attachment);
  static QCoro::Task<std::shared_ptr<FileData>> initFileDataForMessageAttachment(
      std::shared_ptr<ChatMessage> message);
  void exploreAndSetAttachmentType(const std::shared_ptr<ChatMessage>& message,
                                   const std::shared_ptr<Attachment>& attachment);
  // The decrypted copy's path, or nothing.
  QCoro::Task<std::optional<QString>> decryptAttachment(std::shared_ptr<ChatMessage> message,
                                                        std::shared_ptr<Attachment> attachment);
  QCoro::Task<bool> uploadAttachment(std::shared_ptr<Attachment> attachment,
                                     std::shared_ptr<ChatMessage> message);
  QCoro::Task<> deleteAttachmentsOfMessage(std::shared_ptr<ChatMessage> message);
  QCoro::Task<> deleteAttachmentsOfMessageList(std::vector<std::shared_ptr<ChatMessage>> messages);
  QCoro::Task<> deleteAttachmentsOfAccount(std::shared_ptr<Account> account);
  void couplingProcessStarted();
  QCoro::Task<> couplingProcessFinished();

  // AttachmentService
  QCoro::Task<> deleteAttachmentsOfMessage(ChatMessage* message) override;
  QCoro::Task<QByteArray> loadFilePreviewForAttachment(Attachment* attachment,
                                                       QString caller) override;

  bool isBusy() const { return _busy; }
  bool isCoupling() const { return _coupling; }
  std::size_t pendingDownloads() const { return _downloadList.size(); }
  std::size_t couplingMessages() const { return _couplingList.size(); }

  ~AttachmentManager() override;

 private:
  AttachmentManager();

  bool _isWithinRetentionPeriod(const ChatMessage& message) const;
  QCoro::Task<> _attachmentChanged(std::shared_ptr<Attachment> attachment,
                                   std::shared_ptr<ChatMessage> message);
  void _notifyListeners(const QString& reason) { notifyListeners(reason); }
  AttachmentMessageStore& store();
  // Deletes the files the client made for the message's attachment and forgets all its paths;
  // the attachment, or null without one.
  QCoro::Task<std::shared_ptr<Attachment>> deleteFilesOfMessage(ChatMessage* message);

  AttachmentManagerHooks _hooks;
  std::vector<std::shared_ptr<ChatMessage>> _downloadList;
  std::vector<std::shared_ptr<ChatMessage>> _couplingList;
  bool _coupling = false;
  bool _busy = false;
};

// A file of the client's own: inside one of the account directories or the cache directory.
// Only those are deleted with a message; the user's own files (the source of a sent
// attachment) stay.
bool isClientOwnedFile(const QString& path);

// The kind whose download setting applies to a received attachment that has no type of its own:
// pictures, videos and audio by their MIME type, any other MIME type a document (file), and
// none at all unspecified.
AttachmentType downloadKindOfMimeType(const QString& mimeType);

}  // namespace mervo
