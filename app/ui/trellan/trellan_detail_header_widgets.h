// The pieces of the details headers: the picture (or the green gradient), the shade that keeps
// white controls legible on it, and the round back button.
#pragma once

#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/network_image_view.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace mervo::trellan {

// A box in one colour with an optional glyph in its centre.
class FilledBox : public QWidget {
  Q_OBJECT

 public:
  FilledBox(QColor color, std::optional<QString> glyph = std::nullopt, QColor glyphColor = {},
            double glyphSize = 24, QWidget* parent = nullptr);
  const QColor& color() const { return _color; }
  const std::optional<QString>& glyph() const { return _glyph; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _color;
  std::optional<QString> _glyph;
  QColor _glyphColor;
  double _glyphSize;
};

class TrellanHeaderImage : public QWidget {
  Q_OBJECT

 public:
  TrellanHeaderImage(const QString& imageUrl, std::optional<QString> effectIconName,
                     QWidget* parent = nullptr);
  // The picture's view; null when the address is blank (the gradient is drawn).
  NetworkImageView* imageView() const { return _image; }
  static constexpr QRgb kGradientColors[3] = {0xFFA2E0B4, 0xFF568658, 0xFF38653A};

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<NetworkImageView> _image;
  std::optional<QString> _effectIcon;
};

class TrellanHeaderGradient : public QWidget {
  Q_OBJECT

 public:
  explicit TrellanHeaderGradient(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The back arrow over a picture; it pops the nearest navigator's top route when it can.
OvBlurIconButton* trellanBackPillButton(QWidget* parent = nullptr);

}  // namespace mervo::trellan
