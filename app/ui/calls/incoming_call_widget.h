// The full-window prompt of an incoming call: a card over the dimmed window with the caller's
// picture and name and the decline and accept buttons. It holds no state; the call manager
// gives it the caller and the two actions.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace mervo {

class ClockAnimation;
class Contact;

class IncomingCallWidget : public QWidget {
  Q_OBJECT

 public:
  IncomingCallWidget(std::shared_ptr<Contact> contact, std::function<void()> onAccept,
                     std::function<void()> onDecline, QWidget* parent = nullptr);

  // 40 % of the window, but at least 300 pixels.
  static int cardWidthFor(int windowWidth);
  // The text cut to at most two lines of `width` at `font`, with an ellipsis.
  static QString twoLines(const QString& text, const QFont& font, int width);

  static constexpr std::chrono::milliseconds kScaleIn{200};
  static constexpr int kCardRadius = 8;
  static constexpr int kCardElevation = 8;
  // 0 when the prompt appears, 1 once the card has grown to its size.
  double cardScale() const;
  QWidget* card() const { return _card; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutCard();
  // The window behind the prompt, blurred; taken when the prompt is shown or resized.
  void takeBackdrop();

  QWidget* _card = nullptr;
  ClockAnimation* _scale = nullptr;
  QPixmap _cardPicture;
  bool _scaled = false;
  QLabel* _name = nullptr;
  QString _nickname;
  QImage _backdrop;
  bool _grabbing = false;
};

}  // namespace mervo
