// The current account's invitation link as a QR code with the app mark over its middle, and as
// underlined text that copies the link when tapped.
#pragma once

#include <QImage>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace mervo {

class Account;

// The modules of `text` at error-correction level H (readable under the centre image), each
// `moduleSize` pixels, with a four-module white margin; a null image when it cannot be encoded.
QImage qrCodeImage(const QString& text, int moduleSize);

class QrCodeWidget : public QWidget {
  Q_OBJECT

 public:
  explicit QrCodeWidget(QMargins padding = {}, QWidget* parent = nullptr);
  const std::optional<QString>& linkText() const { return _linkText; }

 private:
  QCoro::Task<> _buildLink(std::shared_ptr<Account> account);
  void build();

  QMargins _padding;
  std::optional<QString> _linkText;
  QImage _centreImage;
  QVBoxLayout* _layout;
  QWidget* _content = nullptr;
};

}  // namespace mervo
