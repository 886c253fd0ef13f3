/*
 * Draws the PIN pad and passes taps on to a PinPadPresenter, which holds the digits and the rules.
 * A tap calls the presenter, its rebuilt signal runs draw(), and draw() copies count, status and
 * key states into the dot row, the biometric key and the delete key. The presenter is made first,
 * because the keys connect to it, and the first rebuild comes last, because draw() needs the panel
 * and the corner keys to exist.
 */
#include "ui/home/pin_widget.h"

#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
const QColor kRejectedRed = QColor::fromRgba(0xFFF44336);

// A 50-by-50 digit key: the digit on a disc of the primary colour.
class DigitKey : public QToolButton {
 public:
  DigitKey(int digit, QWidget* parent) : QToolButton(parent), _digit(digit) {
    setObjectName(QStringLiteral("digitKey%1").arg(digit));
    setFixedSize(50, 50);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Replaces the button's own drawing completely, so neither a pressed nor a hover look appears.
  // The theme is read on each paint, so a changed theme shows at the next one.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MervoTheme theme = PlatformTheme::instance().themeOf(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.primaryColor);
    painter.drawEllipse(rect());
    QFont font = painter.font();
    setLogicalPixelSize(font, 28);
    painter.setFont(font);
    painter.setPen(theme.appBarForeground);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(_digit));
  }

 private:
  int _digit;
};
}  // namespace

_CodePanel::_CodePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("codePanel"));
  setFixedSize(kRowWidth, kDotSize + 2);
}

// Only stores the values and schedules a repaint; the drawing happens in paintEvent().
void _CodePanel::set(int codeLength, int currentLength, QColor normalColor,
                     PinPadPresenter::DisplayStatus status) {
  _length = codeLength;
  _current = currentLength;
  _normal = std::move(normalColor);
  _status = status;
  update();
}

// While an entry is shown as rejected, red replaces the normal colour for outlines and fills
// alike.
QColor _CodePanel::dotColor() const {
  return _status == PinPadPresenter::DisplayStatus::rejected ? kRejectedRed : _normal;
}

void _CodePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = dotColor();
  // Spread evenly: equal space around each dot.
  const double slot = double(width()) / _length;
  for (int i = 1; i <= _length; ++i) {
    const bool filled = i <= _current;
    // Centres the dot in its slot. With a width of 240 and six dots a slot is 40 wide, so the
    // first dot starts at 5 and the second at 45.
    const double x = slot * (i - 1) + (slot - kDotSize) / 2;
    QPen pen(color);
    pen.setWidthF(filled ? 1 : 2);
    painter.setPen(pen);
    painter.setBrush(filled ? QBrush(color) : QBrush(Qt::transparent));
    // The circle is inset by one pixel, half of the 2-pixel outline, so an empty dot still fits
    // its 30-pixel box.
    painter.drawEllipse(QRectF(x + 1, 1, kDotSize - 2, kDotSize - 2));
  }
}

PinWidget::PinWidget(QString title, int pinLength, bool showBiometricKey,
                     PinPadPresenter::EntryCheck onPinEntered, std::function<void()> onBiometricKey,
                     std::function<void()> onPinAccepted, QWidget* parent)
    : QWidget(parent),
      _presenter(new PinPadPresenter(pinLength, showBiometricKey, std::move(onPinEntered),
                                     std::move(onBiometricKey), std::move(onPinAccepted), this)),
      _panel(new _CodePanel()) {
  setObjectName(QStringLiteral("pinWidget"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  // The stretches above and below keep the fixed-size box centred in a taller window.
  page->addStretch();
  auto* box = new QWidget(this);
  box->setObjectName(QStringLiteral("pinBox"));
  box->setFixedSize(300, 550);
  page->addWidget(box, 0, Qt::AlignHCenter);
  page->addStretch();

  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The title bar has no back arrow.
  auto* titleBar = new QLabel(title, box);
  titleBar->setObjectName(QStringLiteral("pinTitle"));
  titleBar->setAlignment(Qt::AlignCenter);
  titleBar->setFixedHeight(56);
  QFont titleFont = titleBar->font();
  setLogicalPixelSize(titleFont, PlatformTheme::instance().themeOf(this).text.titleMedium());
  titleFont.setBold(true);
  titleBar->setFont(titleFont);
  column->addWidget(titleBar);

  auto* upper = new QWidget(box);
  auto* upperLayout = new QVBoxLayout(upper);
  upperLayout->setContentsMargins(0, 40, 0, 0);
  // The panel was created without a parent in the initializer list, before upper existed.
  _panel->setParent(upper);
  upperLayout->addWidget(_panel, 0, Qt::AlignHCenter | Qt::AlignTop);
  upperLayout->addStretch();
  // The factors 2 and 6 share the 494 pixels under the title, about a quarter for the dots and the
  // rest for the keys.
  column->addWidget(upper, 2);

  auto* lower = new QWidget(box);
  auto* grid = new QGridLayout(lower);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setVerticalSpacing(30);
  for (int digit = 1; digit <= 9; ++digit) {
    // Rows and columns count from zero: digit 6 gives row 5 / 3 = 1 and column 5 % 3 = 2. The 0
    // key goes between the corner keys in row 3.
    grid->addWidget(buildContainerCircle(digit), (digit - 1) / 3, (digit - 1) % 3, Qt::AlignCenter);
  }
  grid->addWidget(buildBiometricIcon(), 3, 0, Qt::AlignCenter);
  grid->addWidget(buildContainerCircle(0), 3, 1, Qt::AlignCenter);
  grid->addWidget(buildDeleteIcon(), 3, 2, Qt::AlignCenter);
  column->addWidget(lower, 6);

  connect(_presenter, &Presenter::rebuilt, this, &PinWidget::draw);
  _presenter->rebuild();
}

// The digit is also the index in _digitKeys, so it must stay between 0 and 9.
QToolButton* PinWidget::buildContainerCircle(int digit) {
  auto* key = new DigitKey(digit, this);
  // The presenter is the connection's context, so the lambda is no longer called once the
  // presenter is deleted.
  connect(key, &QToolButton::clicked, _presenter,
          [this, digit] { _presenter->_onCodeClick(digit); });
  _digitKeys[digit] = key;
  return key;
}

QToolButton* PinWidget::buildBiometricIcon() {
  _biometricKey = new QToolButton(this);
  _biometricKey->setObjectName(QStringLiteral("biometricKey"));
  _biometricKey->setFixedSize(50, 50);
  _biometricKey->setAutoRaise(true);
  _biometricKey->setIconSize(QSize(42, 42));
  connect(_biometricKey, &QToolButton::clicked, _presenter,
          [this] { _presenter->biometricKeyTapped(); });
  return _biometricKey;
}

QToolButton* PinWidget::buildDeleteIcon() {
  _deleteKey = new QToolButton(this);
  _deleteKey->setObjectName(QStringLiteral("deleteKey"));
  _deleteKey->setFixedSize(50, 50);
  _deleteKey->setAutoRaise(true);
  _deleteKey->setIconSize(QSize(30, 30));
  connect(_deleteKey, &QToolButton::clicked, _presenter, [this] { _presenter->_deleteCode(); });
  return _deleteKey;
}

void PinWidget::draw() {
  const PinPadPresenter& p = *_presenter;
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  _panel->set(p.pinLength(), p.count(), theme.splashColor, p.status());
  // Blank cells keep their place in the grid.
  QSizePolicy keep = _biometricKey->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  _biometricKey->setSizePolicy(keep);
  _deleteKey->setSizePolicy(keep);
  _biometricKey->setVisible(p.showBiometricKey());
  if (p.showBiometricKey()) {
    _biometricKey->setIcon(
        PlatformIcons::qicon(QStringLiteral("fingerprint"), theme.appBarForeground, 42));
  }
  const PinPadPresenter::DeleteKey del = p.deleteKey();
  _deleteKey->setVisible(del != PinPadPresenter::DeleteKey::blank);
  // Greyed means visible but disabled, as with no digits typed and the biometric key on offer. An
  // active key needs at least one digit.
  _deleteKey->setEnabled(del == PinPadPresenter::DeleteKey::active);
  const QColor deleteColor =
      del == PinPadPresenter::DeleteKey::active ? theme.appBarForeground : theme.disabledColor;
  _deleteKey->setIcon(PlatformIcons::qicon(QStringLiteral("delete_text"), deleteColor, 30));
}

// The background follows dark mode at each paint rather than a stored colour.
void PinWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool dark = PlatformTheme::instance().isDarkMode(this);
  painter.fillRect(rect(), QColor::fromRgba(dark ? 0xFF1C1C1C : 0xFFF9FAFB));
}

}  // namespace mervo
