// The body of the self-destruct countdown page: the revealed message on the chat's background,
// which may be blurred and, in the dark theme, darkened as the chat's settings say.
#pragma once

#include "model/group_settings.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

namespace mervo {

class Chat;
class ChatMessage;

struct SelfDestructBackground {
  BackgroundImageType type = BackgroundImageType::none;
  bool blur = false;
  bool darken = false;
  friend bool operator==(const SelfDestructBackground&, const SelfDestructBackground&) = default;
};

namespace self_destructing_message_page {
inline constexpr double kBlurSigma = 8;
inline constexpr double kDarkenOpacity = 0.4;
inline constexpr int kMessageInset = 8;

// The chat's appearance settings; the darkening only in the dark theme.
SelfDestructBackground backgroundFor(const Chat* chat, bool darkTheme);
// The image scaled to cover `size`, darkened (black at 0.4, destination-atop) and blurred as
// `background` says, over `under`.
QImage renderBackground(const QImage& image, const SelfDestructBackground& background,
                        const QSize& size, const QColor& under);
}  // namespace self_destructing_message_page

class SelfDestructingMessagePage : public QWidget {
  Q_OBJECT

 public:
  SelfDestructingMessagePage(std::shared_ptr<Chat> chat, std::shared_ptr<ChatMessage> message,
                             std::function<void(std::shared_ptr<ChatMessage>)> onAttachmentTap,
                             QWidget* parent = nullptr);
  const SelfDestructBackground& background() const { return _background; }
  QWidget* messageView() const { return _message; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::shared_ptr<Chat> _chat;
  SelfDestructBackground _background;
  QImage _image;
  QImage _rendered;
  QWidget* _message = nullptr;
};

}  // namespace mervo
