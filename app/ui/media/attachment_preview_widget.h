// The slideshow of a chat's image and video attachments: one page per listed message, opened on
// the tapped one, paged horizontally. Each page loads its own file record, asks once per
// slideshow for the download or the decryption it needs, and then shows the picture, the
// animation or the video. The title bar names the current file and its date and offers the
// share control; the caption lies over the pages' bottom on a blurred, tinted box.
#pragma once

#include "functions/change_notifier.h"
#include "model/files.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;

namespace mervo {

class Chat;
class ChatMessage;
class ClockAnimation;
class PagedGallery;
class ViewerTitleBar;

// The media-list provider as the slideshow uses it.
class SlideshowMediaList {
 public:
  virtual ~SlideshowMediaList() = default;
  virtual void setChat(std::shared_ptr<Chat> chat) = 0;
  virtual std::shared_ptr<Chat> chat() const = 0;
  virtual bool isLoaded() const = 0;
  virtual bool isDirty() const = 0;
  virtual int count() const = 0;
  virtual std::shared_ptr<ChatMessage> messageAtIndex(int index, bool withState) = 0;
  virtual int indexOfMessageGuid(const QString& guid) = 0;
  virtual void prefetch(int index) = 0;
  virtual ChangeSubscription subscribe(std::function<void()> listener) = 0;
};

// The file controller as the slideshow uses it.
class SlideshowFiles {
 public:
  virtual ~SlideshowFiles() = default;
  virtual QCoro::Task<std::shared_ptr<FileData>> prepareFileInfo(
      std::shared_ptr<ChatMessage> message) = 0;
  virtual QCoro::Task<> fdChanged(std::shared_ptr<FileData> record, FileState state) = 0;
  virtual QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record) = 0;
};

// The attachment manager as the slideshow uses it.
class SlideshowDownloads {
 public:
  virtual ~SlideshowDownloads() = default;
  virtual QCoro::Task<std::shared_ptr<FileData>> downloadAttachmentOfMessage(
      std::shared_ptr<ChatMessage> message) = 0;
};

struct SlideshowPorts {
  std::shared_ptr<SlideshowMediaList> list;
  std::shared_ptr<SlideshowFiles> files;
  std::shared_ptr<SlideshowDownloads> downloads;

  // The installed ones, else the real provider, controller and manager.
  static SlideshowPorts current();
  static void install(std::optional<SlideshowPorts> ports);
};

// What a page shows, decided from the slideshow's maps alone.
enum class SlideshowPageKind { error, hourglass, notDownloaded, picture, animation, video };
QString slideshowPageKindName(SlideshowPageKind kind);

class AttachmentPreviewWidget : public QWidget {
  Q_OBJECT

 public:
  AttachmentPreviewWidget(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                          QWidget* parent = nullptr);
  ~AttachmentPreviewWidget() override;

  PagedGallery* gallery() const { return _gallery; }
  ViewerTitleBar* titleBar() const { return _titleBar; }
  QWidget* captionBox() const { return _captionBox; }
  QScrollArea* captionScroll() const { return _captionScroll; }
  QWidget* spinner() const { return _spinner; }
  bool fullScreen() const { return _fullScreen; }
  int currentIndex() const { return _currentIndex; }
  const std::shared_ptr<FileData>& currentFileData() const { return _currentFileData; }
  int redraws() const { return _redraws; }
  void toggleFullScreen();
  // The kind the page of an index shows now.
  SlideshowPageKind pageKind(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct PageChoice {
    SlideshowPageKind kind = SlideshowPageKind::error;
    std::shared_ptr<ChatMessage> message;
    QString attachmentGuid;
    QString path;
    bool startsLoad = false;
  };
  friend QCoro::Task<> slideshowSwitchPage(QPointer<AttachmentPreviewWidget> self, int index);
  friend QCoro::Task<std::shared_ptr<FileData>> slideshowLoadFileInfo(
      QPointer<AttachmentPreviewWidget> self, std::shared_ptr<ChatMessage> message);
  friend QCoro::Task<> slideshowTransferDone(QPointer<AttachmentPreviewWidget> self,
                                             QCoro::Task<std::shared_ptr<FileData>> transfer,
                                             QString guid, bool decryption);
  friend QCoro::Task<> slideshowPageLoad(QPointer<AttachmentPreviewWidget> self,
                                         std::shared_ptr<ChatMessage> message, QString guid);

  void _resetChat();
  void _providerChanged();
  void _updateProviderState();
  void _stateChanged();
  void redraw();
  void _body();
  PageChoice choose(int index);
  QWidget* _attachmentAtIndex(int index);
  void invalidate(const QString& guid);
  void layoutChildren();
  void buildCaption();
  QString pageKey(int index);

  SlideshowPorts _ports;
  std::shared_ptr<Chat> _chat;
  std::shared_ptr<Chat> _lastChat;
  std::shared_ptr<ChatMessage> _initialMessage;
  std::shared_ptr<ChatMessage> _currentMessage;
  std::shared_ptr<FileData> _currentFileData;
  std::optional<QString> _currentFilePath;
  int _currentIndex = -1;
  int _previousIndex = -1;
  QHash<QString, bool> _attachmentValid;
  QHash<QString, QString> _decryptedPaths;
  QSet<QString> _downloadRequested;
  QSet<QString> _decryptRequested;
  // Each page's own record, by attachment GUID: it decides the page's kind.
  QHash<QString, std::shared_ptr<FileData>> _records;
  QSet<QString> _loadsInFlight;
  bool _fullScreen = false;
  ChangeSubscription _listener;
  int _lastItemCount = 0;
  int _itemCount = 0;
  bool _newMessagesArrived = false;
  bool _needNewKey = true;
  int _redraws = 0;

  PagedGallery* _gallery = nullptr;
  QWidget* _spinner = nullptr;
  ViewerTitleBar* _titleBar = nullptr;
  QWidget* _captionBox = nullptr;
  QScrollArea* _captionScroll = nullptr;
  ClockAnimation* _zoomIn = nullptr;
  ClockAnimation* _captionHeight = nullptr;
  double _zoomValue = 1;
  double _captionShare = 1;  // 1: natural height, 0: collapsed
};

inline const QString kSlideshowRoute = QStringLiteral("AttachmentPreviewWidget");

// Pushes the slideshow when the root navigator has a current page; else nothing.
QCoro::Task<> presentSlideshow(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message);

}  // namespace mervo
