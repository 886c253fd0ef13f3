/*
 * Puts a PDF attachment on a page of its own: showPdfViewer pushes a route on the root navigator,
 * and its builder creates a PdfFileViewer. That stacks a title bar over the page view, which comes
 * from the media module through createPdfContent. A tap reported by the page view hides or shows
 * the title bar.
 */
#include "ui/media/pdf_file_viewer.h"

#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "model/chat_message.h"
#include "model/files.h"
#include "platform/media_module.h"
#include "ui/media/viewer_title_bar.h"
#include "ui/widgets/navigator.h"

#include <QVBoxLayout>

#include <stdexcept>

namespace mervo {
namespace {

const Logger pdfFileViewerLogger(QStringLiteral("PdfFileViewer"));

}  // namespace

PdfContent* createPdfContent(const QString& path, bool allowSelection, QWidget* parent) {
  QString error;
  const MediaModule* module = mediaModule(&error);
  // Passes through the constructor of PdfFileViewer, so without the module no viewer comes into
  // being.
  if (!module) throw std::runtime_error("No PDF renderer: " + error.toStdString());
  return module->pdfContent(path, allowSelection, parent);
}

bool PdfFileViewer::isSupportedFileFormat(const QString& name) {
  if (name.size() < 4) return false;
  // Upper case on both sides, so "a.Pdf" matches too.
  return name.toUpper().endsWith(QStringLiteral(".PDF"));
}

QString PdfFileViewer::subtitleFor(const ChatMessage* message) {
  QString nickname;
  if (message && message->senderNickname) nickname = *message->senderNickname;
  // Without a nickname the text still begins with the space.
  return nickname + QLatin1Char(' ') + viewerDateText(message);
}

PdfFileViewer::PdfFileViewer(std::shared_ptr<ChatMessage> message,
                             std::shared_ptr<FileData> fileData, QWidget* parent)
    : QWidget(parent), _fileData(std::move(fileData)) {
  setObjectName(QStringLiteral("pdfFileViewer"));
  pdfFileViewerLogger.fine(QStringLiteral("initState: called (%1)").arg(quintptr(this), 0, 16));
  // Checked before any child is built, because the lines below dereference both.
  if (!_fileData || !_fileData->decryptedPath) throw std::invalid_argument("No path");
  _path = *_fileData->decryptedPath;
  const QString name = _fileData->name && !_fileData->name->isEmpty() ? *_fileData->name
                                                                      : l10n::S::current()->file();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _titleBar = new ViewerTitleBar(name, subtitleFor(message.get()), _fileData, this);
  column->addWidget(_titleBar);
  // Both permissions are needed; one alone leaves the text neither selectable nor copyable.
  const bool selectable = _fileData->exportable() && _fileData->shareable();
  _content = createPdfContent(_path, selectable, this);
  column->addWidget(_content, 1);
  connect(_content, &PdfContent::tapped, this, &PdfFileViewer::toggleFullScreen);
}

void PdfFileViewer::toggleFullScreen() {
  _fullScreen = !_fullScreen;
  // The layout gives the hidden bar's height to the pages.
  _titleBar->setVisible(!_fullScreen);
}

QCoro::Task<> showPdfViewer(std::shared_ptr<ChatMessage> message,
                            std::shared_ptr<FileData> fileData) {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return;
  // Captured by value, so message and file stay alive until the navigator builds the page,
  // whatever the caller does.
  RouteBuilder builder = [message, fileData](const QVariant&) -> QWidget* {
    return new PdfFileViewer(message, fileData);
  };
  RouteOptions options{RouteKind::page, false};
  co_await navigator->push(kPdfViewerRoute, std::move(builder), options);
}

}  // namespace mervo
