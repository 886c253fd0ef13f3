/*
 * Shows one picture on black with a title bar above it. build() is the single place that brings
 * the page into line with its state: it runs from the constructor, on a tap and on changes of the
 * file lookups while the page is visible, and makes each child only once. showImageViewer() pushes
 * the page, and the page's destructor removes the file when asked to, so such a file lives as long
 * as its page.
 */
#include "ui/media/image_viewer.h"

#include "functions/file_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat_message.h"
#include "ui/media/viewer_title_bar.h"
#include "ui/media/zoomable_picture.h"
#include "ui/messages/media_lookup.h"
#include "ui/widgets/navigator.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace mervo {
namespace {

const Logger imageViewerLogger(QStringLiteral("ImageViewer"));

QString stateHash(const void* state) {
  return QString::number(reinterpret_cast<quintptr>(state), 16);
}

}  // namespace

ImageViewer::ImageViewer(std::shared_ptr<ChatMessage> message, QString path, bool removeFileOnClose,
                         QWidget* parent)
    : QWidget(parent),
      _message(std::move(message)),
      _path(std::move(path)),
      _removeFileOnClose(removeFileOnClose),
      _files(MediaFileLookups::current()) {
  setObjectName(QStringLiteral("imageViewer"));
  imageViewerLogger.fine(QStringLiteral("initState: called (") + stateHash(this) + u')');
  QPointer<ImageViewer> self(this);
  // The listener holds a QPointer, so a call after the page has gone does nothing.
  _fileListener = _files->subscribe([self] {
    if (!self) return;
    imageViewerLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                           stateHash(self.data()) + u'!');
    if (self->isVisible()) self->build();
  });
  build();
}

ImageViewer::~ImageViewer() {
  // Stopped before the rest of the page is taken down, so no change can start a build() on it.
  _fileListener.stop();
  if (_removeFileOnClose && !_path.isEmpty()) ovSafeDeleteFileSync(_path);
}

void ImageViewer::build() {
  ++_builds;
  imageViewerLogger.info(QStringLiteral("Mobile preview the document: ") + _path);
  if (_path.isEmpty()) {
    if (!_error) {
      _error = new QLabel(QStringLiteral("Error"), this);
      _error->setObjectName(QStringLiteral("imageViewerError"));
      _error->setAlignment(Qt::AlignCenter);
      _error->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }
  } else if (!_picture) {
    _picture = new ZoomablePicture(this);
    _picture->loadFile(_path);
    connect(_picture, &ZoomablePicture::tapped, this, &ImageViewer::toggleFullScreen);
  }
  if (!_titleBar) {
    _titleBar = new ViewerTitleBar(l10n::S::current()->image(), viewerDateText(_message.get()),
                                   nullptr, this);
  }
  _titleBar->setVisible(!_fullScreen);
  layoutChildren();
  update();
}

void ImageViewer::toggleFullScreen() {
  _fullScreen = !_fullScreen;
  build();
}

void ImageViewer::layoutChildren() {
  // The content lies behind the title bar.
  if (_picture) _picture->setGeometry(rect());
  if (_error) _error->setGeometry(rect());
  if (_titleBar) {
    _titleBar->setGeometry(0, 0, width(), _titleBar->sizeHint().height());
    // The picture or the error label fills the whole page, so the bar has to be raised to stay in
    // front.
    _titleBar->raise();
  }
}

void ImageViewer::resizeEvent(QResizeEvent*) {
  layoutChildren();
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* event) {
  // Taps on the picture come through its tapped signal; this serves releases that reach the page
  // itself, as on the error page, which has no picture.
  if (event->button() == Qt::LeftButton) toggleFullScreen();
}

void ImageViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

QCoro::Task<> showImageViewer(std::shared_ptr<ChatMessage> message, QString path,
                              bool removeFileOnClose) {
  Navigator* navigator = Navigator::root();
  if (!navigator) {
    // No page will exist whose destructor could remove the file.
    if (removeFileOnClose) ovSafeDeleteFileSync(path);
    co_return;
  }
  RouteBuilder builder = [message, path, removeFileOnClose](const QVariant&) -> QWidget* {
    return new ImageViewer(message, path, removeFileOnClose);
  };
  RouteOptions options{RouteKind::page, false};
  co_await navigator->push(kImageViewerRoute, std::move(builder), options);
}

}  // namespace mervo
