/*
 * Opens a bottom sheet as a route and waits for the value it ends with. showModalSheet puts the
 * caller's content in a SheetSurface, that in a SheetHolder and that in a DialogBarrier, which the
 * root navigator receives from the route builder. The surface paints and clips the rounded shape,
 * while the holder derives the sheet's height anew from its own on each resize. The coroutine
 * stays suspended until the pushed route delivers its result.
 */
#include "ui/trellan/modal_sheet.h"

#include "ui/theme/platform_theme.h"
#include "ui/widgets/ui_functions.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// The sheet's surface with rounded top corners; its content is clipped to that shape.
class SheetSurface : public QWidget {
 public:
  SheetSurface(QWidget* content, ModalSheetOptions options, QWidget* parent)
      : QWidget(parent), _options(options) {
    setObjectName(QStringLiteral("modalSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) layout->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill =
        _options.background.value_or(PlatformTheme::instance().themeOf(this).schemeSurface);
    const double r = _options.topRadius;
    QPainterPath path;
    // The rectangle runs r past the bottom edge so that the lower corners fall outside the widget:
    // at height 600 and radius 16 it is 616 high, and the lower arcs start at 600.
    path.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
    painter.fillPath(path, fill);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (_options.topRadius <= 0) {
      clearMask();
      return;
    }
    const double r = _options.topRadius;
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height() + r), r, r);
    // The painted shape does not cut child widgets, which would draw square corners over it; the
    // mask does, and it depends on the size.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }

 private:
  ModalSheetOptions _options;
};

// Keeps the sheet at its share of the barrier's height.
class SheetHolder : public QWidget {
 public:
  SheetHolder(QWidget* sheet, double factor) : _sheet(sheet), _factor(factor) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    sheet->setParent(this);
    layout->addWidget(sheet);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The cast drops the fraction: factor 0.9 of height 805 is 724.5, so the sheet gets 724 and
    // the stretch above it the rest.
    _sheet->setFixedHeight(static_cast<int>(height() * _factor));
  }

 private:
  QWidget* _sheet;
  double _factor;
};
}  // namespace

QCoro::Task<QVariant> showModalSheet(QString routeName, std::function<QWidget*(Navigator*)> builder,
                                     ModalSheetOptions options) {
  Navigator* navigator = Navigator::root();
  // Without a root navigator the result is an empty value and the builder never runs.
  if (!navigator) co_return QVariant();
  RouteBuilder route = [navigator, builder, options, routeName](const QVariant&) -> QWidget* {
    auto* sheet = new SheetSurface(builder ? builder(navigator) : nullptr, options, nullptr);
    auto* holder = new SheetHolder(sheet, options.heightFactor);
    auto* barrier = new DialogBarrier(holder, true, navigator, nullptr, true);
    barrier->setObjectName(routeName);
    if (options.barrierColor) barrier->setBarrierColor(*options.barrierColor);
    // The holder also spans the empty space above the sheet, so only the sheet's own rectangle
    // counts as content.
    barrier->setContentHitTest([barrier, sheet](QPoint at) {
      return sheet->rect().contains(sheet->mapFrom(barrier, at));
    });
    return barrier;
  };
  auto task = navigator->push(routeName, route, RouteOptions{RouteKind::sheet, false});
  QVariant result = co_await std::move(task);
  co_return result;
}

}  // namespace mervo::trellan
