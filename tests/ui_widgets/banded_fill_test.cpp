// Banded fills paint the pixels a single fill paints: outlines tall enough to be split, at
// fractional places, under a translation, inside a clip the caller set, and through a transform
// that bands cannot follow.
#include "ui/widgets/banded_fill.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <functional>

namespace mervo::banded_fill_test {
namespace {

struct FillCase {
  const char* name;
  QPainterPath path;
  std::function<void(QPainter&)> prepare;
};

QPainterPath roundedRect(QRectF rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

QImage painted(const FillCase& fill, bool banded) {
  QImage image(160, 240, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (fill.prepare) fill.prepare(painter);
  const QBrush brush(QColor(30, 120, 200, 180));
  if (banded) {
    fillPathInBands(painter, fill.path, brush);
  } else {
    painter.fillPath(fill.path, brush);
  }
  return image;
}

TEST(BandedFill, PaintsThePixelsOfOneFill) {
  const std::vector<FillCase> cases = {
      {"tall rounded box at fractions", roundedRect({10.3, 7.6, 120.4, 201.7}, 12.5), nullptr},
      {"shorter than a band", roundedRect({4, 4, 80, double(kFillBandRows) - 3}, 4), nullptr},
      {"bubble with a tail", bubbleOutline(ChatBubbleOutline{3}, QSizeF(140, 190)), nullptr},
      {"translated by fractions", roundedRect({0, 0, 100, 150}, 16),
       [](QPainter& p) { p.translate(20.5, 33.25); }},
      {"inside the caller's clip", roundedRect({8, 8, 140, 220}, 20),
       [](QPainter& p) { p.setClipRect(QRect(30, 50, 90, 77)); }},
      {"rotated", roundedRect({20, 20, 100, 150}, 10),
       [](QPainter& p) {
         p.translate(80, 120);
         p.rotate(17);
         p.translate(-80, -120);
       }},
  };
  for (const FillCase& fill : cases) {
    SCOPED_TRACE(fill.name);
    const QImage one = painted(fill, false);
    const QImage banded = painted(fill, true);
    int differing = 0;
    for (int y = 0; y < one.height(); ++y) {
      for (int x = 0; x < one.width(); ++x) differing += one.pixel(x, y) != banded.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
    // The fill reached the image at all.
    EXPECT_NE(one, painted({fill.name, QPainterPath(), fill.prepare}, false));
  }
}

}  // namespace
}  // namespace mervo::banded_fill_test
