/*
 * Draws a call prompt over its parent: a blurred, dimmed picture of the window behind and a
 * centred card that grows into view. Showing the prompt takes the backdrop, then a picture of the
 * card, then starts the clock. Until the clock reaches 1, paintEvent draws that picture scaled;
 * from then on the real card lies over the surface painted here. Resizing lays the card out again
 * and, while visible, renews the backdrop. During a grab of the window, _grabbing keeps the prompt
 * out of its own backdrop.
 */
#include "ui/calls/incoming_call_widget.h"

#include "model/contact.h"
#include "ui/account/contact_avatar_widget.h"
#include "ui/kernel/blur.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/ui_texts.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {
namespace {

constexpr int kMinimumCardWidth = 300;
constexpr int kAvatarSize = 64;

constexpr int kButtonPadding = 12;
constexpr int kButtonIcon = 24;
constexpr int kCallerSpacing = 12;

// A filled circle of 12 pixels around its icon. Painted here: the theme's button style would
// give it its own minimum height and turn it into a pill.
class RoundCallButton final : public QPushButton {
 public:
  RoundCallButton(const QString& icon, QColor fill, QWidget* parent)
      : QPushButton(parent), _icon(icon), _fill(fill) {
    setFixedSize(diameter(), diameter());
  }
  // The icon with its padding on both sides: 24 + 2 * 12 = 48 pixels.
  static int diameter() { return kButtonIcon + 2 * kButtonPadding; }

 protected:
  // Polishing applies the style, which can change the size limits, so the fixed size is set again
  // after the base class has handled the event.
  bool event(QEvent* event) override {
    const bool handled = QPushButton::event(event);
    if (event->type() == QEvent::Polish) setFixedSize(diameter(), diameter());
    return handled;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? _fill.darker(115) : _fill);
    painter.drawEllipse(QRectF(rect()));
    // Without its entry in the icon table the button stays a plain coloured circle.
    if (PlatformIcons::glyphFor(_icon)) {
      const QPixmap pixmap =
          PlatformIcons::pixmap(_icon, Qt::white, kButtonIcon, devicePixelRatioF());
      painter.drawPixmap(QPointF(kButtonPadding, kButtonPadding), pixmap);
    }
  }

 private:
  QString _icon;
  QColor _fill;
};

// The fill is read as 0xAARRGGBB with its alpha kept, so the colours passed below, starting with
// 0xFF, are opaque.
QPushButton* roundButton(const char* name, const QString& icon, QRgb fill, QWidget* parent) {
  auto* button = new RoundCallButton(icon, QColor::fromRgba(fill), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(icon);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

IncomingCallWidget::IncomingCallWidget(std::shared_ptr<Contact> contact,
                                       std::function<void()> onAccept,
                                       std::function<void()> onDecline, QWidget* parent)
    : QWidget(parent), _nickname(contact ? contact->currentNickname() : QString()) {
  setObjectName(QStringLiteral("IncomingCallWidget"));
  setAttribute(Qt::WA_TranslucentBackground);
  _card = new QWidget(this);
  _card->setObjectName(QStringLiteral("incomingCallCard"));
  // The prompt draws the card's rounded surface and its shadow under it.
  _card->setAutoFillBackground(false);
  // The real card would draw at full size during the growth, so it stays hidden below 1.0 and
  // paintEvent shows its scaled picture instead.
  _scale = new ClockAnimation(this, kScaleIn, [this](double value) {
    _card->setVisible(value >= 1.0);
    update();
  });

  auto* title = new QLabel(uiText(u"voipIncomingCall"), _card);
  title->setObjectName(QStringLiteral("incomingCallTitle"));
  title->setAlignment(Qt::AlignHCenter);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  setLogicalPixelSize(titleFont, logicalPixelSize(titleFont) * 1.4);
  title->setFont(titleFont);

  auto* avatar =
      new SimpleContactAvatarWidget(contact, kAvatarSize, true, true, false, false, _card);
  avatar->setObjectName(QStringLiteral("incomingCallAvatar"));
  _name = new QLabel(_card);
  _name->setObjectName(QStringLiteral("incomingCallName"));
  _name->setWordWrap(true);

  auto* decline = roundButton("declineButton", QStringLiteral("voip_decline"), 0xFFF44336, _card);
  auto* accept = roundButton("acceptButton", QStringLiteral("voip_accept"), 0xFF4CAF50, _card);
  // Calling an empty std::function throws, hence the check here and for accept. A click only runs
  // the callback; the prompt does not hide itself.
  connect(decline, &QPushButton::clicked, this, [onDecline] {
    if (onDecline) onDecline();
  });
  connect(accept, &QPushButton::clicked, this, [onAccept] {
    if (onAccept) onAccept();
  });

  auto* caller = new QHBoxLayout;
  caller->setSpacing(kCallerSpacing);
  caller->addWidget(avatar);
  caller->addWidget(_name, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  buttons->addStretch(1);
  buttons->addWidget(decline);
  buttons->addSpacing(24);
  buttons->addWidget(accept);
  auto* column = new QVBoxLayout(_card);
  column->setContentsMargins(24, 16, 24, 24);
  column->addWidget(title);
  column->addLayout(caller);
  column->addLayout(buttons);
  // Comes last because it sets the name's text and measures the card, which needs the label and
  // the finished layout.
  layoutCard();
}

// Integer arithmetic: a window of 1000 gives 400, while one of 600 gives 240 and is raised to 300.
// The minimum applies below 750.
int IncomingCallWidget::cardWidthFor(int windowWidth) {
  return std::max(kMinimumCardWidth, windowWidth * 40 / 100);
}

// Lays the text out line by line only to learn where the second line starts and whether a third is
// needed. Text that fits comes back unchanged.
QString IncomingCallWidget::twoLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine first = layout.createLine();
  if (!first.isValid()) {
    layout.endLayout();
    return text;
  }
  // The width decides how much text the line takes, so it must be set before the next line is
  // created.
  first.setLineWidth(width);
  QTextLine second = layout.createLine();
  if (!second.isValid()) {
    layout.endLayout();
    return text;
  }
  second.setLineWidth(width);
  const int secondStart = second.textStart();
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  if (!more) return text;
  const QFontMetrics metrics(font);
  // The first line stays whole and everything after it is shortened as one line. If the second
  // line starts at character 20, left(20) is kept and mid(20) is elided to the width.
  return text.left(secondStart) + metrics.elidedText(text.mid(secondStart), Qt::ElideRight, width);
}

void IncomingCallWidget::layoutCard() {
  const int width = cardWidthFor(this->width());
  _card->setFixedWidth(width);
  // What the row leaves for the name: 48 is the card's left and right margins of 24 each. A card
  // of 400 leaves 400 - 48 - 64 - 12 = 276.
  const int textWidth = std::max(1, width - 48 - kAvatarSize - kCallerSpacing);
  _name->setText(twoLines(_nickname, _name->font(), textWidth));
  // The height depends on the name's line count, so the card takes its size before it is centred.
  _card->adjustSize();
  _card->move((this->width() - _card->width()) / 2, (height() - _card->height()) / 2);
}

void IncomingCallWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutCard();
  // A hidden prompt needs no backdrop yet, since showEvent takes one.
  if (isVisible()) takeBackdrop();
}

double IncomingCallWidget::cardScale() const {
  return _scaled ? _scale->value() : 0.0;
}

void IncomingCallWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  takeBackdrop();
  // The growth runs once; showing the prompt again only renews the backdrop.
  if (_scaled) return;
  // The card grows from nothing: drawn from its picture until it has its full size.
  _scaled = true;
  // The picture must be taken at full size before the clock starts, because the clock's callback
  // hides the card until the end.
  _card->show();
  _cardPicture = _card->grab();
  _scale->start(0.0, 1.0);
}

void IncomingCallWidget::takeBackdrop() {
  QWidget* top = window();
  // A prompt that is its own window has nothing behind it to take, and a grab already running must
  // not start another.
  if (!top || top == this || _grabbing) return;
  // The grab renders this prompt too: leave it out while the window is taken.
  _grabbing = true;
  // Remembered so that a resize during the growth does not bring the real card up early.
  const bool cardShown = _card->isVisible();
  _card->hide();
  // A quarter-size picture blurred with sigma 1 and drawn stretched looks like sigma 4 at a
  // small part of the cost.
  const QImage behind = top->grab(QRect(mapTo(top, QPoint()), size())).toImage();
  if (!behind.isNull()) {
    // A window of 1200 by 800 is reduced to 300 by 200; the lower bound keeps very small windows
    // from ending up with an empty picture.
    const QSize small = (behind.size() / 4).expandedTo(QSize(1, 1));
    _backdrop =
        gaussianBlur(behind.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 1.0);
  }
  _card->setVisible(cardShown);
  _grabbing = false;
}

void IncomingCallWidget::paintEvent(QPaintEvent*) {
  if (_grabbing) return;
  // The window behind is blurred and dimmed; the card draws itself.
  QPainter painter(this);
  if (!_backdrop.isNull()) painter.drawImage(rect(), _backdrop);
  painter.setOpacity(0.7);
  // Chosen by the palette: a window colour with lightness below 128 counts as dark and gets the
  // dark grey, a lighter one gets black. At opacity 0.7, 30 % of the backdrop shows through.
  painter.fillRect(rect(), palette().color(QPalette::Window).lightness() < 128
                               ? QColor(0x23, 0x23, 0x23)
                               : QColor(Qt::black));
  painter.setOpacity(1.0);
  const double scale = cardScale();
  if (scale <= 0.0) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF full(_card->geometry());
  const QSizeF size(full.width() * scale, full.height() * scale);
  // Scaling around the centre keeps the card in place while it grows: at 0.5 a card of 400 is
  // drawn 200 wide, starting 100 pixels further right.
  const QRectF card(full.center() - QPointF(size.width() / 2, size.height() / 2), size);
  // Elevation: a soft shadow a few pixels below the card.
  for (int i = kCardElevation; i > 0; i -= 2) {
    // Four layers, for i = 8, 6, 4 and 2, add up to a shadow that is darkest near the card. The
    // largest reaches 4 pixels to each side, 2 above and 8 below.
    QPainterPath shadow;
    shadow.addRoundedRect(card.adjusted(-i / 2.0, -i / 4.0, i / 2.0, i), kCardRadius + i,
                          kCardRadius + i);
    painter.fillPath(shadow, QColor(0, 0, 0, 10));
  }
  QPainterPath surface;
  surface.addRoundedRect(card, kCardRadius * scale, kCardRadius * scale);
  painter.fillPath(surface, PlatformTheme::instance().themeOf(this).cardBackground);
  if (scale < 1.0 && !_cardPicture.isNull())
    painter.drawPixmap(card, _cardPicture, _cardPicture.rect());
}

}  // namespace mervo
