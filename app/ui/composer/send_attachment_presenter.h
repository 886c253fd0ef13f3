// The send-attachments dialog without its widgets: one page per file with its description and
// options, the validity of the file on show with its size check off the event loop, removal,
// the check for missing descriptions and the hand-over of every file to every chat with its
// progress. The processor, the settings and the size reads go through SendAttachmentServices.
#pragma once

#include "model/citation_content.h"
#include "model/message_configuration.h"
#include "model/send_quality.h"
#include "ui/chat_stream/composer_parts.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mervo {

class Chat;
class TextEditingController;

class SendAttachmentServices {
 public:
  virtual ~SendAttachmentServices();

  // One attachment message per file; `lastChat` is the processor's withoutDecryptedPath.
  virtual QCoro::Task<bool> addNewOutgoingAttachmentsMessage(
      QString chatGuid, std::optional<CitationContent> citation,
      std::vector<std::optional<MessageConfiguration>> configurations, bool lastChat,
      std::vector<std::optional<QString>> descriptions, std::function<void(int)> progress,
      std::vector<std::optional<QString>> files);
  // The file's length, read in a worker; none when it cannot be read.
  virtual QCoro::Task<std::optional<qint64>> fileLength(QString path);
  virtual qint64 maxAttachmentSize() const;
  // For the one chat, or the global setting without a chat.
  virtual bool requireAttachmentDescription(const Chat* chat) const;
  virtual SendVideoQuality sentVideoQuality(const Chat* chat) const;

  static SendAttachmentServices& current();
  // Not owned; nullptr restores the real ones.
  static void install(SendAttachmentServices* services);
};

struct SendAttachmentInputs {
  std::vector<std::shared_ptr<Chat>> chats;
  // An empty path stands for a missing file entry.
  QStringList files;
  std::optional<CitationContent> citation;
  std::shared_ptr<MessageConfiguration> configuration;
  QString text;
  std::function<void()> onSend;
};

class SendAttachmentPresenter : public Presenter {
  Q_OBJECT

 public:
  explicit SendAttachmentPresenter(SendAttachmentInputs inputs, QObject* parent = nullptr);

  const std::vector<std::shared_ptr<Chat>>& chats() const { return _inputs.chats; }
  const std::optional<CitationContent>& citation() const { return _inputs.citation; }
  const QStringList& files() const { return _files; }
  const QStringList& descriptions() const { return _descriptions; }
  const std::vector<std::shared_ptr<MessageConfiguration>>& configurations() const {
    return _configurations;
  }
  int currentIndex() const { return _currentIndex; }
  std::optional<bool> isValid() const { return _isValid; }
  bool isSending() const { return _isSending; }
  int totalCount() const { return _totalCount; }
  int doneCount() const { return _doneCount; }
  int currentChatNumber() const { return _currentChatNumber; }
  const QString& currentChatTitle() const { return _currentChatTitle; }
  // The whole per cent of the files handed over, rounded down.
  int percentDone() const {
    return _totalCount > 0 ? int(qint64(_doneCount) * 100 / _totalCount) : 0;
  }
  // A size check has not answered yet.
  bool sizeCheckPending() const { return _checksRunning > 0; }
  // The description field's text; each change is the current file's description.
  TextEditingController* descriptionController() const { return _descriptionController; }

  // "%d attachment(s)" for the files left.
  QString subtitle() const;
  bool offersRemoval() const { return _files.size() >= 2; }
  // The bar's text while the file on show is refused.
  QString refusalText() const;
  // "name (size)"; the size is empty when it cannot be read.
  static QString pageLabel(const QString& path);
  static bool isMedia(const QString& path);
  static bool isImage(const QString& path);
  static bool isVideo(const QString& path);
  // The preview is the video player (it also takes ".heic").
  static bool previewsAsVideo(const QString& path);

  // The strip above the bar, or none when it has nothing to show.
  std::optional<MessageSummaryOptions> summary();

  // The page view settled on page `index`.
  void turnToPage(int index);
  // Removes the file on show and shows the first one.
  void removeCurrent();
  // The current file's options for the options page; one is made when it has none.
  std::shared_ptr<MessageConfiguration> configurationForOptions();
  // The options page changed them.
  void configurationChanged(std::shared_ptr<MessageConfiguration> configuration);

  // The send key's rule; the release of one sends.
  bool sendKey(int key, bool shift, bool release, bool autoRepeat);
  // The send button and the send key.
  void _sendMessages();
  bool _preflightCheckOk() const;

  void stateChanged() { redraw(); }

 Q_SIGNALS:
  // The page view jumps to the page (after a removal).
  void pageJump(int index);
  void closeRequested();

 protected:
  void prepare() override;

 private:
  void _checkValidAttachment();
  void _showPreflightRequisites();
  static QCoro::Task<> _sizeCheck(QPointer<SendAttachmentPresenter> self, int index, quint64 check,
                                  QString path);
  static QCoro::Task<> _reallySendMessages(QPointer<SendAttachmentPresenter> self);
  void showDescriptionOf(int index);

  SendAttachmentInputs _inputs;
  QStringList _files;
  QStringList _descriptions;
  std::vector<std::shared_ptr<MessageConfiguration>> _configurations;
  TextEditingController* _descriptionController = nullptr;
  int _currentIndex = 0;
  std::optional<bool> _isValid;
  // Each size check gets its own number; only the latest may set the state.
  quint64 _check = 0;
  int _checksRunning = 0;
  bool _isSending = false;
  int _totalCount = 0;
  int _doneCount = 0;
  int _currentChatNumber = 0;
  QString _currentChatTitle;
};

}  // namespace mervo
