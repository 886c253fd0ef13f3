// The page of an attachment the client cannot show: its file-type picture, name, description
// and size, the message's caption, and the share control.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;

namespace mervo {

class ChatMessage;
class FileData;
class ViewerTitleBar;

// d + ", " + s, d alone, s alone, or empty.
QString unsupportedAttachmentDetails(const std::optional<QString>& description,
                                     const std::optional<QString>& size);

class UnsupportedAttachmentWidget : public QWidget {
  Q_OBJECT

 public:
  UnsupportedAttachmentWidget(std::shared_ptr<ChatMessage> message,
                              std::shared_ptr<FileData> fileData, QWidget* parent = nullptr);

  ViewerTitleBar* titleBar() const { return _titleBar; }
  QString nameText() const;
  QString detailsText() const { return _details; }
  // The file-type picture's asset key.
  QString pictureKey() const { return _pictureKey; }
  // The caption box; none when the message has no caption.
  QWidget* captionBox() const { return _caption; }
  bool fullScreen() const { return _fullScreen; }
  void toggleFullScreen();

 protected:
  void mouseReleaseEvent(class QMouseEvent* event) override;
  void resizeEvent(class QResizeEvent* event) override;

 private:
  void placeCaption();

  ViewerTitleBar* _titleBar = nullptr;
  QWidget* _body = nullptr;
  QLabel* _name = nullptr;
  QString _details;
  QString _pictureKey;
  QWidget* _caption = nullptr;
  bool _fullScreen = false;
};

inline const QString kUnsupportedAttachmentRoute = QStringLiteral("UnsupportedAttachmentWidget");

// Returns without waiting for the page; nothing without a root navigator.
QCoro::Task<> showUnsupportedAttachment(std::shared_ptr<ChatMessage> message,
                                        std::shared_ptr<FileData> fileData);

}  // namespace mervo
