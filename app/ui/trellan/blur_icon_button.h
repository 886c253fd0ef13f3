// A round icon button over a picture: what lies behind it is blurred inside the circle, a tinted
// disc with an optional ring on top, the icon centred. The owner of what moves behind the button
// (a scrolled page, a live preview) calls refreshBackdrop() after each step.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace mervo::trellan {

struct OvBlurIconButtonOptions {
  QString icon;  // outlined glyph name
  std::function<void()> onPressed;
  std::optional<QString> tooltip;
  QColor backgroundColor;
  QColor iconColor;
  std::optional<QColor> borderColor;
  double borderWidth = 0;
  double blurSigma = 0;
  double iconSize = 24;
  double size = 40;
  // Over a light backdrop (a collapsed header on a light surface) the icon turns dark, as the
  // white one would vanish there.
  std::optional<QColor> iconColorOnLight;
};

class OvBlurIconButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit OvBlurIconButton(OvBlurIconButtonOptions options, QWidget* parent = nullptr);
  // The look for buttons drawn over pictures.
  // The icon colour drawn over the current backdrop.
  QColor shownIconColor() const;
  static OvBlurIconButton* onImage(const QString& icon, std::function<void()> onPressed,
                                   std::optional<QString> tooltip = std::nullopt,
                                   QWidget* parent = nullptr);

  const OvBlurIconButtonOptions& options() const { return _options; }
  // Takes the blurred picture of what lies behind the button again.
  void refreshBackdrop();
  const QImage& backdrop() const { return _backdrop; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scheduleRefresh();

  OvBlurIconButtonOptions _options;
  QImage _backdrop;
  bool _grabbing = false;
  bool _refreshPending = false;
};

}  // namespace mervo::trellan
