// The page of a decrypted PDF attachment: the pages one below the other under the viewer's
// title bar, with text selection only where the sender allowed export and sharing.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class ChatMessage;
class FileData;
class ViewerTitleBar;

// The page view over the PDF renderer (built apart, with Qt Pdf).
class PdfContent : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual int pageCount() const = 0;
  virtual int currentPage() const = 0;  // from 0
  virtual bool selectionAllowed() const = 0;
  // Selects the text between two points of a page (in page points); false when refused.
  virtual bool selectText(int page, QPointF from, QPointF to) = 0;
  virtual QString selectedText() const = 0;
  // Copies the selection to the clipboard; false when there is none or selection is refused.
  virtual bool copySelection() = 0;
  virtual double zoom() const = 0;
  virtual void setZoom(double zoom) = 0;

 Q_SIGNALS:
  // A click without a drag.
  void tapped();
};

PdfContent* createPdfContent(const QString& path, bool allowSelection, QWidget* parent);

class PdfFileViewer : public QWidget {
  Q_OBJECT

 public:
  // Throws std::invalid_argument("No path") for a record without decrypted path.
  PdfFileViewer(std::shared_ptr<ChatMessage> message, std::shared_ptr<FileData> fileData,
                QWidget* parent = nullptr);

  static bool isSupportedFileFormat(const QString& name);
  // The sender's nickname (empty without one) + " (" + the long date + ")".
  static QString subtitleFor(const ChatMessage* message);

  PdfContent* content() const { return _content; }
  ViewerTitleBar* titleBar() const { return _titleBar; }
  bool fullScreen() const { return _fullScreen; }
  void toggleFullScreen();

 private:
  std::shared_ptr<FileData> _fileData;
  QString _path;
  bool _fullScreen = false;
  ViewerTitleBar* _titleBar = nullptr;
  PdfContent* _content = nullptr;
};

inline const QString kPdfViewerRoute = QStringLiteral("PdfFileViewer");

// Completes when the page is closed; nothing without a root navigator.
QCoro::Task<> showPdfViewer(std::shared_ptr<ChatMessage> message,
                            std::shared_ptr<FileData> fileData);

}  // namespace mervo
