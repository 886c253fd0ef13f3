// A message as a small square tile: the thumbnail of a picture or video, the file-type picture
// of audio and files, or the text, on the avatar of the person the message belongs to. The
// pinned strip of the chat stream and the media list show them.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace mervo {

class Chat;
class ChatMessage;
class Contact;

class ImageOrVideoPinnedMessageWidgetContent : public QWidget {
  Q_OBJECT

 public:
  ImageOrVideoPinnedMessageWidgetContent(std::shared_ptr<Chat> chat,
                                         std::shared_ptr<ChatMessage> message,
                                         QWidget* parent = nullptr);
  bool showsThumbnail() const { return _thumbnail; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage _picture;
  bool _thumbnail = false;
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
  bool previewRequested() const { return _previewRequested; }
  // The person the background shows; null for a plain tile.
  const std::shared_ptr<Contact>& person() const { return _person; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<Chat> _chat;
  std::shared_ptr<ChatMessage> _message;
  std::shared_ptr<Contact> _person;
  QImage _personPicture;
  bool _previewRequested = false;
  QWidget* _content = nullptr;
};

}  // namespace mervo
