// The page of one picture file: zoomable, under a title bar with "Image" and the message's date;
// a tap hides and shows the title bar. With `removeFileOnClose` the file, written for this page
// alone, goes when the page closes.
#pragma once

#include "functions/change_notifier.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;

namespace mervo {

class ChatMessage;
class MediaFileLookups;
class ViewerTitleBar;
class ZoomablePicture;

class ImageViewer : public QWidget {
  Q_OBJECT

 public:
  ImageViewer(std::shared_ptr<ChatMessage> message, QString path, bool removeFileOnClose = false,
              QWidget* parent = nullptr);
  ~ImageViewer() override;

  ZoomablePicture* picture() const { return _picture; }
  ViewerTitleBar* titleBar() const { return _titleBar; }
  bool fullScreen() const { return _fullScreen; }
  void toggleFullScreen();
  int builds() const { return _builds; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void layoutChildren();

  std::shared_ptr<ChatMessage> _message;
  QString _path;
  bool _removeFileOnClose;
  bool _fullScreen = false;
  int _builds = 0;
  std::shared_ptr<MediaFileLookups> _files;
  ChangeSubscription _fileListener;
  ZoomablePicture* _picture = nullptr;
  QLabel* _error = nullptr;
  ViewerTitleBar* _titleBar = nullptr;
};

inline const QString kImageViewerRoute = QStringLiteral("ImageViewer");

// Completes when the page is closed; without a root navigator nothing opens (and a file meant
// for the page alone goes at once).
QCoro::Task<> showImageViewer(std::shared_ptr<ChatMessage> message, QString path,
                              bool removeFileOnClose);

}  // namespace mervo
