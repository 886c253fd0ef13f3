// A message as a small square tile: the thumbnail of a picture or video, the file-type picture
// of audio and files, or the text, on the avatar of the person the message belongs to. The
// pinned strip of the chat stream and the media list show them.
#pragma once

#include "ui/messages/tap_area.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace mervo {

class Chat;
class ChatMessage;
class Contact;

// The soft shadow under a card raised by `elevation` (none at 0), in the card's shadow colour.
void setCardElevation(QWidget* card, double elevation, QColor shadowColor);

class ImageOrVideoPinnedMessageWidgetContent : public QWidget {
  Q_OBJECT

 public:
  ImageOrVideoPinnedMessageWidgetContent(std::shared_ptr<Chat> chat,
                                         std::shared_ptr<ChatMessage> message,
                                         QWidget* parent = nullptr);
  bool showsThumbnail() const { return _thumbnail; }
  QSize sizeHint() const override { return {88, 88}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage _picture;
  QImage _scaled;
  QSize _scaledFor;
  bool _thumbnail = false;
  QWidget* _caption = nullptr;
};

class PinnedMessageWidgetContent : public QWidget {
  Q_OBJECT

 public:
  PinnedMessageWidgetContent(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                             QWidget* parent = nullptr);
  // Builds the tile again for the message; the state (its preview request) stays while the
  // message is the same one.
  void setMessage(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message);
  void rebuild();
  QSize sizeHint() const override { return {88, 88}; }
  // The person the background shows; null for a plain tile.
  const std::shared_ptr<Contact>& person() const { return _person; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeContent();

  std::shared_ptr<Chat> _chat;
  std::shared_ptr<ChatMessage> _message;
  std::shared_ptr<Contact> _person;
  QImage _personPicture;
  bool _previewRequested = false;
  QWidget* _content = nullptr;
};

// The theme's card (square corners, its card colour, raised by 3) filled by the tile of one
// message: what the pinned strip and the media list show per message. Taps go to `callbacks`
// through the card's tap area; the shadow falls outside the card, into its parent.
class PinnedMessageCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kElevation = 3;

  PinnedMessageCard(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                    TapCallbacks callbacks, QWidget* parent = nullptr);
  PinnedMessageWidgetContent* tile() const { return _tile; }
  TapArea* tapArea() const { return _tapArea; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PinnedMessageWidgetContent* _tile;
  TapArea* _tapArea;
};

}  // namespace mervo
