/*
 * Shows the attachments of a chat as a paged slideshow with a title bar and a caption. redraw()
 * builds everything from maps keyed by attachment guid: whether it is valid, its decrypted path
 * and its record. A page without a path starts a load, which may start a download or decryption;
 * results go into the maps and _stateChanged() asks for the next redraw. Turning a page runs
 * slideshowSwitchPage(), which sets the message that title and caption describe. Coroutines that
 * touch the widget hold it by QPointer and test it after each wait, since it can be closed
 * meanwhile.
 */
#include "ui/media/attachment_preview_widget.h"

#include "controller/file_controller.h"
#include "database/providers/chat_list_rep_builder.h"
#include "functions/async.h"
#include "functions/enum_names.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/attachment_manager.h"
#include "middleware/providers/file_message_provider.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message.h"
#include "state/device_state.h"
#include "ui/kernel/blur.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/media/media_player_functions.h"
#include "ui/media/paged_gallery.h"
#include "ui/media/video_player.h"
#include "ui/media/viewer_title_bar.h"
#include "ui/media/zoomable_picture.h"
#include "ui/messages/preview_functions.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/vector_animation_view.h"

#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace mervo {
namespace {

const Logger slideshowLogger(QStringLiteral("AttachmentPreviewWidget"));

// The object's address in hexadecimal, which tells several open slideshows apart in the log.
QString slideshowHash(const void* state) {
  return QString::number(reinterpret_cast<quintptr>(state), 16);
}

// Forwards to the one FileMessageProvider and keeps nothing itself. Slideshows using it therefore
// share a list: setChat() from one changes what the others read.
class ProviderMediaList final : public SlideshowMediaList {
 public:
  void setChat(std::shared_ptr<Chat> chat) override {
    FileMessageProvider::instance().setChat(std::move(chat));
  }
  std::shared_ptr<Chat> chat() const override { return FileMessageProvider::instance().chat(); }
  bool isLoaded() const override { return FileMessageProvider::instance().isLoaded(); }
  bool isDirty() const override { return FileMessageProvider::instance().isDirty(); }
  int count() const override { return FileMessageProvider::instance().count(); }
  std::shared_ptr<ChatMessage> messageAtIndex(int index, bool withState) override {
    return FileMessageProvider::instance().messageAtIndex(index, withState);
  }
  int indexOfMessageGuid(const QString& guid) override {
    return FileMessageProvider::instance().indexOfMessageGuid(guid);
  }
  void prefetch(int index) override { FileMessageProvider::instance().prefetch(index); }
  ChangeSubscription subscribe(std::function<void()> listener) override {
    return ChangeSubscription(&FileMessageProvider::instance(), std::move(listener));
  }
};

class ControllerSlideshowFiles final : public SlideshowFiles {
 public:
  QCoro::Task<std::shared_ptr<FileData>> prepareFileInfo(
      std::shared_ptr<ChatMessage> message) override {
    return preview_functions::prepareFileInfo(std::move(message));
  }
  QCoro::Task<> fdChanged(std::shared_ptr<FileData> record, FileState state) override {
    return FileController::instance().fdChanged(std::move(record), state, true);
  }
  QCoro::Task<std::shared_ptr<FileData>> decryptFile(std::shared_ptr<FileData> record) override {
    return FileController::instance().decryptFile(std::move(record));
  }
};

class ManagerDownloads final : public SlideshowDownloads {
 public:
  QCoro::Task<std::shared_ptr<FileData>> downloadAttachmentOfMessage(
      std::shared_ptr<ChatMessage> message) override {
    return AttachmentManager::instance().downloadAttachmentOfMessage(std::move(message));
  }
};

// Created on first use and returned by reference, so that install() can replace or clear the ports
// that current() looks at.
std::optional<SlideshowPorts>& installedSlideshowPorts() {
  static std::optional<SlideshowPorts> ports;
  return ports;
}

bool recordStateIn(FileState state, std::initializer_list<FileState> states) {
  return std::find(states.begin(), states.end(), state) != states.end();
}

// The picture check: the first frame at 32 pixels wide; its result only goes to the log.
QCoro::Task<> checkImage(QString path) {
  // Decoding runs on a worker thread so that a large picture does not hold up the interface. The
  // path is captured by value because the worker must not depend on the coroutine's copy.
  QFuture<QString> decoding = QtConcurrent::run([path]() -> QString {
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0) {
      // Scaling while reading saves memory: 4000 x 3000 becomes 32 x 24. The height is at least 1,
      // as 6400 x 100 would otherwise round down to 0. When the size can't be read beforehand, the
      // frame is decoded in full.
      reader.setScaledSize(QSize(32, std::max(1, size.height() * 32 / size.width())));
    }
    const QImage frame = reader.read();
    if (frame.isNull() || frame.width() <= 0) return reader.errorString();
    return QString();
  });
  const QString error = co_await decoding;
  if (error.isEmpty()) {
    slideshowLogger.fine(QStringLiteral("_checkImage: everything fine"));
  } else {
    slideshowLogger.warning(QStringLiteral("_checkImage: can't parse image: ") + error);
  }
}

// Icons of the pages that show no file yet.
QWidget* pageIcon(const QString& name) {
  auto* page = new QWidget();
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  auto* box = new QWidget();
  box->setFixedSize(64, 64);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  boxLayout->addWidget(PlatformIcons::icon(name, CustomColors::gray5(), false, 48), 0,
                       Qt::AlignCenter);
  layout->addWidget(box, 0, Qt::AlignCenter);
  return page;
}

QWidget* errorPage() {
  auto* label = new QLabel(QStringLiteral("Error"));
  label->setObjectName(QStringLiteral("slideshowError"));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  return label;
}

// The caption's box: what lies behind it blurred (σ 12), tinted at alpha 160.
class SlideshowCaptionBox final : public QWidget {
 public:
  SlideshowCaptionBox(QWidget* behind, QColor tint, QWidget* parent)
      : QWidget(parent), _behind(behind), _tint(std::move(tint)) {
    setObjectName(QStringLiteral("slideshowCaption"));
  }
  QColor tint() const { return _tint; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The widget behind is held by QPointer and may be gone; then the box is painted with its tint
    // alone.
    if (_behind && width() > 0 && height() > 0) {
      // Blurred with three sigmas of what lies around it, so that its edges do not fade.
      const QRect area(_behind->mapFrom(parentWidget(), pos()), size());
      // The margin is 3 * 12 = 36 pixels on each side, cut to what the widget behind really
      // covers, so it can be narrower at the edges.
      const QRect padded = area.adjusted(-36, -36, 36, 36) & _behind->rect();
      QImage backdrop = _behind->grab(padded).toImage();
      if (!backdrop.isNull()) {
        // From here on the image is measured in its own pixels; `scale` converts from logical ones
        // and is 2 on a screen with pixel ratio 2.
        backdrop.setDevicePixelRatio(1);
        const double scale = double(backdrop.width()) / std::max(1, padded.width());
        // Past the gallery's edge the last row goes on, so that the bottom does not fade.
        const int missing =
            int(std::ceil(std::max(0, area.bottom() + 36 - padded.bottom()) * scale));
        if (missing > 0 && backdrop.height() > 0) {
          QImage extended(backdrop.width(), backdrop.height() + missing,
                          QImage::Format_ARGB32_Premultiplied);
          QPainter fill(&extended);
          fill.drawImage(0, 0, backdrop);
          fill.drawImage(QRect(0, backdrop.height(), backdrop.width(), missing), backdrop,
                         QRect(0, backdrop.height() - 1, backdrop.width(), 1));
          fill.end();
          backdrop = extended;
        }
        const QImage blurred =
            gaussianBlur(backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied), 12);
        // Leaves the margin out again. With the box at the left edge and 36 pixels of margin above
        // it, the source starts at (0, 36), or (0, 72) at scale 2.
        const QRectF source(QPointF(area.topLeft() - padded.topLeft()) * scale,
                            QSizeF(area.size()) * scale);
        painter.drawImage(QRectF(rect()), blurred, source);
      }
    }
    painter.fillRect(rect(), _tint);
  }

 private:
  QPointer<QWidget> _behind;
  QColor _tint;
};

}  // namespace

// An installed set takes precedence as a whole. Otherwise new adapters are made on each call,
// which costs little because they hold no state.
SlideshowPorts SlideshowPorts::current() {
  if (installedSlideshowPorts()) return *installedSlideshowPorts();
  return {std::make_shared<ProviderMediaList>(), std::make_shared<ControllerSlideshowFiles>(),
          std::make_shared<ManagerDownloads>()};
}

void SlideshowPorts::install(std::optional<SlideshowPorts> ports) {
  installedSlideshowPorts() = std::move(ports);
}

// These names also go into the page keys and the "pageKind" property, so two kinds must not share
// one: a page changing between them would keep its key.
QString slideshowPageKindName(SlideshowPageKind kind) {
  switch (kind) {
    case SlideshowPageKind::error:
      return QStringLiteral("error");
    case SlideshowPageKind::hourglass:
      return QStringLiteral("hourglass");
    case SlideshowPageKind::notDownloaded:
      return QStringLiteral("not_downloaded");
    case SlideshowPageKind::picture:
      return QStringLiteral("picture");
    case SlideshowPageKind::animation:
      return QStringLiteral("animation");
    case SlideshowPageKind::video:
      return QStringLiteral("video");
  }
  return QString();
}

// Downloads and decryptions end in any order; each only records its result and redraws.
QCoro::Task<> slideshowTransferDone(QPointer<AttachmentPreviewWidget> self,
                                    QCoro::Task<std::shared_ptr<FileData>> transfer, QString guid,
                                    bool decryption);

// Gets the record of an attachment and moves it one step on, by its state: a file at rest or in
// work is just remembered, a file to be downloaded or decrypted gets that started, and anything
// else is marked invalid. A null result means there was nothing to load, the guid was invalid, the
// widget went away or no record came. Transfers are not waited for; slideshowTransferDone() takes
// their result.
QCoro::Task<std::shared_ptr<FileData>> slideshowLoadFileInfo(QPointer<AttachmentPreviewWidget> self,
                                                             std::shared_ptr<ChatMessage> message) {
  const std::shared_ptr<Attachment> attachment = message ? message->attachment() : nullptr;
  if (!self || !attachment || attachment->guid().isEmpty()) co_return std::shared_ptr<FileData>();
  const QString g = attachment->guid();
  // A guid marked invalid is not tried again. One that has no entry yet counts as valid.
  if (!self->_attachmentValid.value(g, true)) co_return std::shared_ptr<FileData>();
  // The copied ports share ownership, so the objects behind them outlive the waits below even when
  // the widget does not.
  SlideshowPorts ports = self->_ports;
  std::shared_ptr<FileData> record = co_await ports.files->prepareFileInfo(message);
  if (!self) co_return std::shared_ptr<FileData>();
  if (!record) {
    slideshowLogger.warning(QStringLiteral("_loadFileInfo: Invalidate ") + g +
                            QStringLiteral(" - no file data"));
    self->invalidate(g);
    co_return std::shared_ptr<FileData>();
  }
  // Stored before the state is looked at, because choose() needs the record to pick a viewer once
  // a path is known.
  self->_records.insert(g, record);
  // Captures by reference and writes into the widget, so it may be called only after `self` was
  // tested since the last wait.
  const auto remember = [&] {
    if (record->decryptedPath) {
      self->_decryptedPaths.insert(g, *record->decryptedPath);
      slideshowLogger.fine(QStringLiteral(" decPath = ") + *record->decryptedPath);
    }
  };
  const FileState state = record->state;
  // Nothing to start here: the file is either at rest or someone is already working on it. A path
  // that the record already has is still taken over.
  if (recordStateIn(state, {FileState::idle, FileState::downloading, FileState::decrypting,
                            FileState::uploading})) {
    slideshowLogger.fine(QStringLiteral("_loadFileInfo: ") + g + QStringLiteral(" -> ") +
                         enumName(state) + u'!');
    remember();
    co_return record;
  }
  if (state == FileState::shouldDownload && !self->_downloadRequested.contains(record->guid())) {
    slideshowLogger.fine(QStringLiteral("_loadFileInfo: ") + g +
                         QStringLiteral(" -> shouldDownload"));
    // Noted before the wait, not after it. A page load and a page switch can run for the same
    // attachment at once, and the second would otherwise start the same download again.
    self->_downloadRequested.insert(record->guid());
    // The new state is passed on before the transfer is created, so that the download does not
    // begin while the record still counts as waiting for one.
    co_await ports.files->fdChanged(record, FileState::downloading);
    if (!self) co_return record;
    QCoro::Task<std::shared_ptr<FileData>> download =
        ports.downloads->downloadAttachmentOfMessage(message);
    // Detached, so that this load returns while the download goes on. The page keeps its hourglass
    // until a path is recorded.
    runDetached(slideshowTransferDone(self, std::move(download), g, false),
                QStringLiteral("slideshow: download"));
    remember();
    co_return record;
  }
  if (state == FileState::shouldDecrypt && !self->_decryptRequested.contains(record->guid())) {
    slideshowLogger.fine(QStringLiteral("_loadFileInfo: ") + g +
                         QStringLiteral(" -> shouldDecrypt"));
    // The same order as for a download: note the request, pass on the state, then start. The two
    // sets are separate, so one attachment can be downloaded and later decrypted in the same
    // slideshow.
    self->_decryptRequested.insert(record->guid());
    co_await ports.files->fdChanged(record, FileState::decrypting);
    if (!self) co_return record;
    QCoro::Task<std::shared_ptr<FileData>> decryption = ports.files->decryptFile(record);
    runDetached(slideshowTransferDone(self, std::move(decryption), g, true),
                QStringLiteral("slideshow: decrypt"));
    remember();
    co_return record;
  }
  if (state == FileState::shouldDownload || state == FileState::shouldDecrypt) {
    // Asked once already in this slideshow: given up.
    self->invalidate(g);
    co_return record;
  }
  // What is left are states that neither hold a usable file nor lead to one by a step taken here,
  // so the page changes to the "not downloaded" icon.
  slideshowLogger.warning(QStringLiteral("_loadFileInfo: ") + record->guid() +
                          QStringLiteral(" state = ") + enumName(state));
  self->invalidate(g);
  co_return record;
}

QCoro::Task<> slideshowTransferDone(QPointer<AttachmentPreviewWidget> self,
                                    QCoro::Task<std::shared_ptr<FileData>> transfer, QString guid,
                                    bool decryption) {
  // The wait can outlast the slideshow. The transfer itself is not stopped by closing it; its
  // result is then simply dropped here.
  std::shared_ptr<FileData> result = co_await std::move(transfer);
  if (!self) co_return;
  if (decryption) {
    slideshowLogger.fine(QStringLiteral("_loadFileInfo:  -> decrypt task done with state = ") +
                         (result ? enumName(result->state) : QStringLiteral("null")));
  }
  if (result && result->decryptedPath) {
    self->_decryptedPaths.insert(guid, *result->decryptedPath);
    // Sets the guid valid again, as a second load may have given it up while this transfer was
    // still running. Together with the path this lets choose() offer a viewer.
    self->_attachmentValid.insert(guid, true);
    self->_records.insert(guid, result);
  }
  // Also without a path: the transfer has ended either way, and the pages are to be looked at
  // afresh.
  self->_stateChanged();
}

QCoro::Task<> slideshowPageLoad(QPointer<AttachmentPreviewWidget> self,
                                std::shared_ptr<ChatMessage> message, QString guid) {
  // One page load per guid at a time, since redraws can build the same hourglass page again while
  // its record is still being fetched. Page switches call slideshowLoadFileInfo() directly and are
  // not held back by this set.
  if (!self || self->_loadsInFlight.contains(guid)) co_return;
  self->_loadsInFlight.insert(guid);
  std::shared_ptr<FileData> result = co_await slideshowLoadFileInfo(self, message);
  if (!self) co_return;
  // Removed as soon as the wait is over and before the early returns below, or the guid could not
  // be loaded again.
  self->_loadsInFlight.remove(guid);
  // For a transfer started by this slideshow, slideshowTransferDone() asks for the redraw; at this
  // point there is nothing new to show.
  if (!result || recordStateIn(result->state, {FileState::downloading, FileState::decrypting,
                                               FileState::uploading})) {
    co_return;
  }
  // Only a change of what the page shows redraws: a record that stays without a file would
  // otherwise load and redraw for ever.
  if (self->_decryptedPaths.contains(guid) || !self->_attachmentValid.value(guid, true)) {
    self->_stateChanged();
  }
}

QCoro::Task<> slideshowSwitchPage(QPointer<AttachmentPreviewWidget> self, int index) {
  if (!self) co_return;
  // Asks for the message with its state, unlike choose(), which runs for page after page and does
  // without.
  std::shared_ptr<ChatMessage> message = self->_ports.list->messageAtIndex(index, true);
  std::shared_ptr<FileData> record = co_await slideshowLoadFileInfo(self, message);
  if (!self) co_return;
  // A later switch wins over an earlier one whose load ends after it.
  if (self->_gallery && self->_gallery->currentIndex() != index) co_return;
  self->_currentMessage = message;
  self->_currentFileData = record;
  // Cleared first, so that a record without a decrypted file does not keep the path of the page
  // shown before.
  self->_currentFilePath.reset();
  if (record && self->_decryptedPaths.contains(record->guid())) {
    self->_currentFilePath = self->_decryptedPaths.value(record->guid());
  }
  slideshowLogger.fine(QStringLiteral("_switchPage: messageIndex %1 -> %2, _currentMessage = %3, "
                                      "fileData available = %4, _currentFilePath = %5")
                           .arg(self->_currentIndex)
                           .arg(index)
                           .arg(message ? message->guid() : QStringLiteral("null"))
                           .arg(record ? QStringLiteral("true") : QStringLiteral("false"))
                           .arg(self->_currentFilePath.value_or(QStringLiteral("null"))));
  self->_previousIndex = self->_currentIndex;
  // Set only now, after the load: _body() uses this index to put the gallery back on its page when
  // the list changes.
  self->_currentIndex = index;
  self->_ports.list->prefetch(index);
  self->_stateChanged();
}

AttachmentPreviewWidget::AttachmentPreviewWidget(std::shared_ptr<Chat> chat,
                                                 std::shared_ptr<ChatMessage> message,
                                                 QWidget* parent)
    : QWidget(parent), _ports(SlideshowPorts::current()), _chat(std::move(chat)) {
  setObjectName(QStringLiteral("attachmentSlideshow"));
  slideshowLogger.fine(QStringLiteral("initState: called (") + slideshowHash(this) + u')');
  // Used once, by the first _body() that finds the list loaded, to choose the starting page.
  _initialMessage = std::move(message);
  _lastChat = _chat;
  _gallery = new PagedGallery([this](int index) { return _attachmentAtIndex(index); }, this);
  // The key describes what a page would show, so the gallery can compare it without building the
  // page.
  _gallery->setPageKey([this](int index) { return pageKey(index); });
  _gallery->hide();
  connect(_gallery, &PagedGallery::currentChanged, this, [this](int index) {
    runDetached(slideshowSwitchPage(QPointer<AttachmentPreviewWidget>(this), index),
                QStringLiteral("_switchPage"));
  });
  connect(_gallery, &PagedGallery::tapped, this, &AttachmentPreviewWidget::toggleFullScreen);
  auto* spinner = new CircularProgress(36, 4, this);
  spinner->setObjectName(QStringLiteral("slideshowSpinner"));
  _spinner = spinner;
  // Both animations only store their value and lay out again; the pages and the caption are not
  // rebuilt for each step.
  _zoomIn = new ClockAnimation(this, std::chrono::milliseconds(200), [this](double value) {
    _zoomValue = value;
    layoutChildren();
  });
  _captionHeight = new ClockAnimation(this, std::chrono::milliseconds(200), [this](double value) {
    _captionShare = value;
    layoutChildren();
  });
  // The chat has to be set before the first redraw, which already asks the list whether it is
  // loaded and how many entries it has.
  _resetChat();
  redraw();
  // Subscribes after the first build, and once at most. The listener is held by the subscription,
  // so it captures a QPointer and does nothing when the widget is gone.
  FrameScheduler::instance().postBuild(this, [this] {
    if (_listener.listening()) return;
    QPointer<AttachmentPreviewWidget> self(this);
    _listener = _ports.list->subscribe([self] {
      if (self) self->_providerChanged();
    });
  });
}

AttachmentPreviewWidget::~AttachmentPreviewWidget() {
  _attachmentValid.clear();
  _decryptedPaths.clear();
  _downloadRequested.clear();
  _decryptRequested.clear();
  _records.clear();
  _listener.stop();
}

void AttachmentPreviewWidget::_resetChat() {
  _ports.list->setChat(_chat);
}

// Takes over the count while the list is loaded and clean; at other times the last good numbers
// stay. Going from 5 to 6 entries sets `_newMessagesArrived`, and the next call, again with 6,
// clears it.
void AttachmentPreviewWidget::_updateProviderState() {
  if (!_ports.list->isLoaded() || _ports.list->isDirty()) return;
  _itemCount = _ports.list->count();
  _newMessagesArrived = _itemCount >= 1 && _itemCount > _lastItemCount;
  _lastItemCount = _itemCount;
  slideshowLogger.fine(
      QStringLiteral("_updateProviderState: itemCount = %1, _newMessagesArrived = %2")
          .arg(_itemCount)
          .arg(int(_newMessagesArrived)));
}

// Counts like _updateProviderState(), so the redraw that follows finds an unchanged count and
// clears `_newMessagesArrived` again. `_needNewKey` is the flag that lasts until _body() and makes
// it reset the gallery. A notification from a list still loading or dirty changes neither flag.
void AttachmentPreviewWidget::_providerChanged() {
  if (_chat != _lastChat) {
    _lastChat = _chat;
    _resetChat();
  }
  if (_ports.list->isLoaded() && !_ports.list->isDirty()) {
    _itemCount = _ports.list->count();
    _newMessagesArrived = _itemCount >= 1 && _itemCount > _lastItemCount;
    _lastItemCount = _itemCount;
    _needNewKey = true;
  }
  slideshowLogger.fine(QStringLiteral("_providerChanged: itemCount = %1, _newMessagesArrived = %2, "
                                      "_needNewKey = %3")
                           .arg(_itemCount)
                           .arg(int(_newMessagesArrived))
                           .arg(int(_needNewKey)));
  if (_needNewKey || _newMessagesArrived) {
    FrameScheduler::instance().requestRedraw(this, [this] { redraw(); });
  }
}

void AttachmentPreviewWidget::_stateChanged() {
  slideshowLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                       slideshowHash(this) + u'!');
  FrameScheduler::instance().requestRedraw(this, [this] { redraw(); });
}

void AttachmentPreviewWidget::toggleFullScreen() {
  _fullScreen = !_fullScreen;
  // Starts from the present share, not from 0 or 1, so a second tap during the animation turns it
  // round where it is.
  _captionHeight->start(_captionShare, _fullScreen ? 0.0 : 1.0);
  redraw();
}

// Rebuilds title bar, pages and caption from the present state. The list's numbers are read first
// and the layout comes last, because it places the title bar and caption box made in between.
void AttachmentPreviewWidget::redraw() {
  // Loads that end at once while the pages are built redraw after this build, not inside it.
  BuildScope build;
  ++_redraws;
  _updateProviderState();
  if (_titleBar) {
    // deleteLater() frees the bar only once control is back in the event loop; hidden now, it does
    // not show beside its successor.
    _titleBar->hide();
    _titleBar->deleteLater();
    _titleBar = nullptr;
  }
  if (!_fullScreen) {
    // Until a record with a name is there, the localized word for an image stands in the title.
    const QString name =
        _currentFileData && _currentFileData->name && !_currentFileData->name->isEmpty()
            ? *_currentFileData->name
            : l10n::S::current()->image();
    const QString date = _currentMessage ? viewerDateText(_currentMessage.get()) : QString();
    _titleBar = new ViewerTitleBar(name, date, _currentFileData, this, QStringLiteral("close"));
    _titleBar->show();
  }
  _body();
  buildCaption();
  layoutChildren();
  // Cleared after _body() has used it. Left set, each later redraw would reset the gallery and
  // play the zoom-in again.
  _needNewKey = false;
  update();
}

void AttachmentPreviewWidget::_body() {
  if (!_ports.list->isLoaded()) {
    _spinner->show();
    _gallery->hide();
    return;
  }
  _spinner->hide();
  bool positioned = false;
  if (_initialMessage) {
    const QString guid = _initialMessage->guid();
    // Dropped at once, so that later redraws do not take the user back to the page the slideshow
    // was opened on.
    _initialMessage.reset();
    const int index = _ports.list->indexOfMessageGuid(guid);
    // Not in the list (its record came after the list): the first page.
    const int start = index < 0 ? 0 : index;
    _gallery->reset(_ports.list->count(), start);
    // Keeps the reset further down from moving the gallery to `_currentIndex`, which the switch
    // started here may not have updated yet.
    positioned = true;
    // The opening page goes through the same switch as a turned one, which gives title and caption
    // their message and record.
    runDetached(slideshowSwitchPage(QPointer<AttachmentPreviewWidget>(this), start),
                QStringLiteral("_switchPage"));
  }
  slideshowLogger.fine(QStringLiteral("_body: _provider.messageCount = ") +
                       QString::number(_ports.list->count()));
  if (_needNewKey) {
    // The list has changed, so the gallery gets its new length and stays on the current index; a
    // negative index becomes the first page.
    if (!positioned) _gallery->reset(_ports.list->count(), std::max(0, _currentIndex));
    _zoomIn->start(0.0, 1.0);
  } else {
    _gallery->rebuildPages();
  }
  _gallery->show();
}

// Decides what a page shows by looking things up, without starting a load. pageKind(), pageKey()
// and _attachmentAtIndex() all ask here, so key and built page follow the same rules. Wherever no
// case fits, such as a missing attachment, record or supported format, the kind stays the one a
// new PageChoice has.
AttachmentPreviewWidget::PageChoice AttachmentPreviewWidget::choose(int index) {
  PageChoice choice;
  choice.message = _ports.list->messageAtIndex(index, false);
  const std::shared_ptr<Attachment> attachment =
      choice.message ? choice.message->attachment() : nullptr;
  if (!attachment) return choice;
  const QString g = attachment->guid();
  choice.attachmentGuid = g;
  const bool valid = _attachmentValid.value(g, true);
  // No path yet: a guid that is valid or still unknown waits under the hourglass, one marked
  // invalid shows the "not downloaded" icon.
  if (!_decryptedPaths.contains(g)) {
    choice.kind = valid ? SlideshowPageKind::hourglass : SlideshowPageKind::notDownloaded;
    choice.startsLoad = valid;
    return choice;
  }
  choice.path = _decryptedPaths.value(g);
  const std::shared_ptr<FileData> record = _records.value(g);
  if (!record) return choice;
  const ViewerType type = preview_functions::getViewerType(*record);
  // The order matters for stickers: the animated type is tested first, and any other sticker is
  // shown as a picture without a format test. Images and videos also need a format that their
  // viewer supports.
  if (type == ViewerType::image && media_player_functions::isSupportedImageFormat(choice.path)) {
    choice.kind = SlideshowPageKind::picture;
  } else if (type == ViewerType::sticker &&
             attachment->contentType == QStringLiteral("image/x-lottie")) {
    choice.kind = SlideshowPageKind::animation;
  } else if (type == ViewerType::sticker) {
    choice.kind = SlideshowPageKind::picture;
  } else if (type == ViewerType::video &&
             media_player_functions::isSupportedPlayerVideoFormat(choice.path)) {
    choice.kind = SlideshowPageKind::video;
  }
  return choice;
}

SlideshowPageKind AttachmentPreviewWidget::pageKind(int index) {
  return choose(index).kind;
}

// Changes as soon as the page would look different: a guid "a1" goes from "hourglass|a1|" to
// "picture|a1|/tmp/x.jpg" when its path is known.
QString AttachmentPreviewWidget::pageKey(int index) {
  const PageChoice choice = choose(index);
  return slideshowPageKindName(choice.kind) + u'|' + choice.attachmentGuid + u'|' + choice.path;
}

// Both maps have to change together. choose() looks at the path first, so a path left behind would
// still open a viewer for an invalid guid.
void AttachmentPreviewWidget::invalidate(const QString& guid) {
  _decryptedPaths.remove(guid);
  _attachmentValid.insert(guid, false);
}

QWidget* AttachmentPreviewWidget::_attachmentAtIndex(int index) {
  const PageChoice choice = choose(index);
  // Only where no entry exists, so that a guid given up by invalidate() is not turned valid again
  // by building its page.
  if (!choice.attachmentGuid.isEmpty() && !_attachmentValid.contains(choice.attachmentGuid)) {
    _attachmentValid.insert(choice.attachmentGuid, true);
  }
  const std::shared_ptr<FileData> record = _records.value(choice.attachmentGuid);
  slideshowLogger.fine(
      QStringLiteral("_attachmentAtIndex: ") + choice.attachmentGuid + QStringLiteral(" state = ") +
      (record ? enumName(record->state) : QStringLiteral("null")) + QStringLiteral(" valid = ") +
      (_attachmentValid.value(choice.attachmentGuid, true) ? QStringLiteral("true")
                                                           : QStringLiteral("false")) +
      QStringLiteral(" decPath = ") + choice.path);
  // Each case below has to set the page, because it is used after the switch without a test; a new
  // kind needs its own case.
  QWidget* page = nullptr;
  switch (choice.kind) {
    case SlideshowPageKind::error:
      page = errorPage();
      break;
    case SlideshowPageKind::hourglass:
      // Building the hourglass page is what starts its load. The result does not come back into
      // this widget but through the maps and a later redraw.
      runDetached(slideshowPageLoad(QPointer<AttachmentPreviewWidget>(this), choice.message,
                                    choice.attachmentGuid),
                  QStringLiteral("_loadFileInfo"));
      page = pageIcon(QStringLiteral("hourglass"));
      break;
    case SlideshowPageKind::notDownloaded:
      page = pageIcon(QStringLiteral("not_downloaded"));
      break;
    case SlideshowPageKind::picture: {
      slideshowLogger.info(QStringLiteral("_attachmentAtIndex: Using ImageViewer"));
      // Runs beside the viewer and does not hold it up; the viewer reads the file by itself.
      runDetached(checkImage(choice.path), QStringLiteral("_checkImage"));
      auto* picture = new ZoomablePicture();
      picture->loadFile(choice.path);
      // A tap on the picture leads to the same slot as a tap that the gallery reports, so both
      // switch full screen.
      connect(picture, &ZoomablePicture::tapped, this, &AttachmentPreviewWidget::toggleFullScreen);
      page = picture;
      break;
    }
    case SlideshowPageKind::animation: {
      slideshowLogger.info(QStringLiteral("_attachmentAtIndex: Using LottieAnimation"));
      auto* box = new QWidget();
      box->setObjectName(QStringLiteral("slideshowAnimation"));
      auto* layout = new QVBoxLayout(box);
      auto* animation = new VectorAnimationView();
      animation->setObjectName(QStringLiteral("vectorAnimation"));
      // A file that can't be loaded leaves the view in place but not playing.
      if (animation->loadFile(choice.path)) animation->play();
      layout->addWidget(animation);
      page = box;
      break;
    }
    case SlideshowPageKind::video:
      slideshowLogger.info(QStringLiteral("_attachmentAtIndex: Using FvpVideoPlayer"));
      page = new FvpVideoPlayer(choice.path);
      break;
  }
  page->setProperty("pageKind", slideshowPageKindName(choice.kind));
  return page;
}

// Replaces the caption box with one for the current message. There is none while the list loads,
// before the first switch has set a message, or when the caption is empty.
void AttachmentPreviewWidget::buildCaption() {
  if (_captionBox) {
    _captionBox->hide();
    _captionBox->deleteLater();
    _captionBox = nullptr;
    // The scroll area is a child of the box and goes with it, so both pointers are cleared before
    // layoutChildren() can use them.
    _captionScroll = nullptr;
  }
  if (!_currentMessage || !_ports.list->isLoaded()) return;
  const std::optional<QString> caption = chat_list_rep::chatMessageCaption(*_currentMessage);
  if (!caption || caption->isEmpty()) return;
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  QColor tint = dark ? QColor(Qt::black) : CustomColors::gray2();
  // An alpha of 160 out of 255 covers about 63 percent, so the blurred gallery still shines
  // through.
  tint.setAlpha(160);
  // The gallery and the box are both children of this widget, as the box needs for finding the
  // area behind it.
  auto* box = new SlideshowCaptionBox(_gallery, tint, this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(box);
  scroll->setObjectName(QStringLiteral("captionScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll);
  // In full screen the scroll area stays without a label. layoutChildren() then finds no text
  // height and hides the box.
  if (!_fullScreen) {
    const bool wide = DeviceState::isTabletOrDesktop();
    QString text = *caption;
    // An ellipsis after 500 lines.
    const QStringList lines = text.split(u'\n');
    if (lines.size() > 500) text = lines.mid(0, 500).join(u'\n') + QStringLiteral("…");
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("slideshowCaptionText"));
    // Without this a QLabel guesses the format, and a caption that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    // Wrapping is also what makes heightForWidth() return a height; without it a plain text label
    // returns -1.
    label->setWordWrap(true);
    label->setAlignment(wide ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
    const int inset = wide ? 24 : 12;
    // The text is inset by 24 on all sides on a wide device. On a narrow one it is 12, with 12 +
    // 24 = 36 at the bottom.
    label->setContentsMargins(inset, inset, inset, inset + (wide ? 0 : 24));
    const QColor color = dark ? QColor(Qt::white) : QColor(Qt::black);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    scroll->setWidget(label);
  }
  _captionBox = box;
  _captionScroll = scroll;
  box->show();
}

// Places all children from the present size and the two animation values. It runs on each
// animation step, each resize and each redraw, so it creates nothing and copes with a missing
// title bar or caption.
void AttachmentPreviewWidget::layoutChildren() {
  const QRect full = rect();
  // The zoom-in about the centre.
  const QSize scaled(int(std::round(full.width() * _zoomValue)),
                     int(std::round(full.height() * _zoomValue)));
  // For 1000 x 800 at a zoom value of 0.5 the gallery is 500 x 400 and starts at (250, 200).
  _gallery->setGeometry(QRect(
      QPoint((full.width() - scaled.width()) / 2, (full.height() - scaled.height()) / 2), scaled));
  _spinner->setGeometry(QRect(full.center() - QPoint(18, 18), QSize(36, 36)));
  if (_captionBox) {
    int natural = 0;
    if (auto* label = _captionScroll ? _captionScroll->widget() : nullptr) {
      natural = label->heightForWidth(full.width());
    }
    // The caption takes at most 30 percent of the height, 240 of 800 pixels; a longer text scrolls
    // inside the box.
    natural = std::min(natural, int(full.height() * 0.3));
    // Collapsed it is 0.1 logical pixel high: nothing of it shows.
    const int height = int(std::round(natural * _captionShare));
    // The bottom edge stays fixed, so the box grows upwards and sinks back as the share changes.
    _captionBox->setGeometry(0, full.height() - height, full.width(), height);
    _captionBox->setVisible(height > 0);
    _captionBox->raise();
  }
  if (_titleBar) {
    _titleBar->setGeometry(0, 0, full.width(), _titleBar->sizeHint().height());
    // Raised after the caption, so the title bar lies on top should the two overlap in a very low
    // window.
    _titleBar->raise();
  }
}

void AttachmentPreviewWidget::resizeEvent(QResizeEvent*) {
  layoutChildren();
}

// The black ground shows around the gallery while it zooms in, and alone behind the spinner while
// the list loads.
void AttachmentPreviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

QCoro::Task<> presentSlideshow(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message) {
  Navigator* navigator = Navigator::root();
  if (!navigator || !navigator->currentWidget()) co_return;
  // The builder holds its own shared references, so chat and message stay alive for as long as the
  // navigator keeps it.
  RouteBuilder builder = [chat, message](const QVariant&) -> QWidget* {
    return fadeIn(new AttachmentPreviewWidget(chat, message), std::chrono::milliseconds(100));
  };
  RouteOptions options{RouteKind::page, false};
  co_await navigator->push(kSlideshowRoute, std::move(builder), options);
}

}  // namespace mervo
