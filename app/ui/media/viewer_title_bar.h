// The title bar of the attachment pages: back, two title lines, the share and save slots, in the
// chat stream's title-bar colour.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace mervo {

class ChatMessage;
class FileData;

// "(" + the long date of the message's send date, or of now in UTC without one, + ")".
QString viewerDateText(const ChatMessage* message);

class ViewerTitleBar : public QWidget {
  Q_OBJECT

 public:
  // `fileData` none: both slots stay empty icons.
  ViewerTitleBar(const QString& title, const QString& subtitle, std::shared_ptr<FileData> fileData,
                 QWidget* parent = nullptr,
                 const QString& leadingIcon = QStringLiteral("navigate_back"));
  QString title() const { return _titleText; }
  QString subtitle() const { return _subtitleText; }
  // The control in the share slot ("lock_solid", the share button, or the empty slot).
  QWidget* shareSlot() const { return _share; }

 protected:
  void paintEvent(class QPaintEvent* event) override;

 private:
  QString _titleText;
  QString _subtitleText;
  QWidget* _share = nullptr;
};

}  // namespace mervo
