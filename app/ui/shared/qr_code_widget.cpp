/*
 * Shows a link as a QR code above its text, and a progress mark until the link has arrived. The
 * constructor builds the mark and, when there is a current account, starts _buildLink, which
 * awaits the link, stores it in _linkText and calls build() again. build() chooses by _linkText
 * alone: empty gives the mark, set gives the code and the label. The centre image is loaded before
 * the link is asked for, because the second build() hands it to the painted view.
 */
#include "ui/shared/qr_code_widget.h"

#include "functions/async.h"
#include "ui/shared/widget_ports.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/ui_functions.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qrencode.h>

namespace mervo {

namespace {

constexpr int kModuleSize = 5;
constexpr int kQuietModules = 4;
// In pixels, so at five pixels a module the image is as large as 10 by 10 modules.
constexpr int kCentreImageSize = 50;
constexpr int kProgressSize = 64;

// An indeterminate circular progress mark of a fixed size.
class QrProgressMark : public QWidget {
 public:
  QrProgressMark() {
    setObjectName(QStringLiteral("qrCodeProgress"));
    setFixedSize(kProgressSize, kProgressSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise: from
    // twelve o'clock three quarters round to nine. The inset of 4 keeps the stroke inside the
    // widget.
    painter.drawArc(rect().adjusted(4, 4, -4, -4), 90 * 16, -270 * 16);
  }
};

class QrCodeView : public QWidget {
 public:
  QrCodeView(QImage code, QImage centre) : _code(std::move(code)), _centre(std::move(centre)) {
    setObjectName(QStringLiteral("qrCodeImage"));
    // Read from the member, as the parameter has been moved from. At this size the code is drawn
    // pixel for pixel, so no scaling blurs its modules.
    setFixedSize(_code.size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, _code);
    if (_centre.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Whole pixels: a code 225 wide puts the left edge at (225 - 50) / 2 = 87.
    const QRect middle((width() - kCentreImageSize) / 2, (height() - kCentreImageSize) / 2,
                       kCentreImageSize, kCentreImageSize);
    painter.drawImage(middle, _centre);
  }

 private:
  QImage _code;
  QImage _centre;
};

class LinkLabel : public QLabel {
 public:
  // The link has no spaces: shown with a break opportunity after every character, so that it
  // wraps inside the card instead of widening the page; the copy is the link itself.
  explicit LinkLabel(const QString& link) : QLabel(breakable(link)), _link(link) {
    setObjectName(QStringLiteral("qrCodeLink"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(16, 12, 16, 12);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Dragging off the label before letting go cancels the copy.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    QApplication::clipboard()->setText(_link);
    ui_functions::showToast(this);
  }

 private:
  static QString breakable(const QString& link) {
    QString shown;
    shown.reserve(link.size() * 2);
    for (const QChar c : link) shown.append(c).append(QChar(0x200B));
    return shown;
  }
  QString _link;
};

}  // namespace

QImage qrCodeImage(const QString& text, int moduleSize) {
  const QByteArray utf8 = text.toUtf8();
  // Version 0 lets the library pick the smallest symbol that holds the text, so the width is known
  // only from the result.
  QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_H);
  if (!code) return {};
  const int modules = code->width;
  // The margin counts on both sides: 37 modules at 5 pixels give (37 + 2 * 4) * 5 = 225.
  const int side = (modules + 2 * kQuietModules) * moduleSize;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // One byte per module, row by row; only the lowest bit says black, the others tell what the
      // module is used for.
      if (code->data[y * modules + x] & 1) {
        painter.fillRect((x + kQuietModules) * moduleSize, (y + kQuietModules) * moduleSize,
                         moduleSize, moduleSize, Qt::black);
      }
    }
  }
  QRcode_free(code);
  return image;
}

QrCodeWidget::QrCodeWidget(QMargins padding, QWidget* parent)
    : QWidget(parent), _padding(padding), _layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("qrCodeWidget"));
  _layout->setContentsMargins(0, 0, 0, 0);
  build();
  // Built once for the view's life; a later account change does not rebuild it.
  auto* links = InvitationLinks::current();
  auto account = links ? links->currentAccount() : nullptr;
  // Without an account no link is requested and the progress mark stays.
  if (!account) return;
  _centreImage = QImage(QStringLiteral(":/assets/rsrc/images/appIcons/AppIconBW.png"));
  runDetached(_buildLink(std::move(account)), QStringLiteral("QrCodeWidget._buildLink"));
}

QCoro::Task<> QrCodeWidget::_buildLink(std::shared_ptr<Account> account) {
  // Taken before the first suspension, while the widget surely lives; after the await members are
  // reached only through it.
  QPointer<QrCodeWidget> self(this);
  auto* links = InvitationLinks::current();
  if (!links) co_return;
  std::optional<QString> link = co_await links->generateQrCodeStringMervo(std::move(account));
  // The view may be gone by now: touch nothing of it then.
  if (!self || !link) co_return;
  self->_linkText = std::move(link);
  self->build();
}

void QrCodeWidget::build() {
  // The old content leaves the layout at once but is deleted only when control is back in the
  // event loop.
  if (_content) {
    _layout->removeWidget(_content);
    _content->deleteLater();
    _content = nullptr;
  }
  if (!_linkText) {
    auto* holder = new QWidget;
    auto* centre = new QVBoxLayout(holder);
    centre->addWidget(new QrProgressMark, 0, Qt::AlignCenter);
    _content = holder;
  } else {
    auto* codeHolder = new QWidget;
    auto* codeLayout = new QVBoxLayout(codeHolder);
    codeLayout->setContentsMargins(_padding);
    codeLayout->addWidget(new QrCodeView(qrCodeImage(*_linkText, kModuleSize), _centreImage), 0,
                          Qt::AlignCenter);
    _content = new GroupedWidget({codeHolder, new LinkLabel(*_linkText)});
  }
  // The progress mark sits in the middle; the card keeps its own height at the top.
  _layout->addWidget(_content, 0, _linkText ? Qt::AlignTop : Qt::Alignment());
}

}  // namespace mervo
