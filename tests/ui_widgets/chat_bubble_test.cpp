// The bubble outlines (points inside and outside every shape, mirror images, no holes where a
// sub-path overlaps the body), the padding and inset tables, and the bubble frame's defaults.
#include "ui/widgets/chat_bubble/chat_bubble.h"
#include "ui/widgets/chat_bubble/bubble_outline.h"

#include <QApplication>
#include <QBackingStore>
#include <QGraphicsEffect>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace mervo::chat_bubble_test {
namespace {

using Point = std::function<QPointF(double w, double h)>;

// Probe points for one shape, written as functions of the box's width and height so that the same
// probe serves every box size: "right edge" is (199, 40) in a 200x80 box and (39, 15) in a 40x30
// one. The strings appear only in failure messages.
struct ShapeCase {
  int shape;
  std::vector<std::pair<const char*, Point>> inside;
  std::vector<std::pair<const char*, Point>> outside;
};

// Gives the probe lambdas a plain QPointF to return; a lambda cannot deduce its return type from a
// braced pair.
QPointF at(double x, double y) {
  return {x, y};
}

// Points of the sent variant; the received variant is its mirror image (shape 5 aside).
const std::vector<ShapeCase>& shapeCases() {
  // Built on the first call and shared afterwards. Probes for nibs, tails and horns keep a fixed
  // pixel distance from the edge they belong to, since those parts are expected in the same place
  // at either box size. A new probe must hold in the 40x30 box as well: "horn over the body, left"
  // lands at x = 25 there and at x = 185 in the wide one.
  static const std::vector<ShapeCase> cases = {
      {0,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"right edge", [](double w, double h) { return at(w - 1, h / 2); }}},
       {{"top-left corner", [](double, double) { return at(1, 1); }},
        {"bottom-right corner", [](double w, double h) { return at(w - 1, h - 1); }}}},
      {1,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"nib", [](double w, double) { return at(w - 5, 1.5); }}},
       {{"top-left corner", [](double, double) { return at(1, 1); }},
        {"bottom-left corner", [](double, double h) { return at(1, h - 1); }},
        {"below the nib", [](double w, double) { return at(w - 5, 8); }},
        {"beside the body", [](double w, double h) { return at(w - 8, h / 2); }}}},
      {2,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"nib", [](double w, double h) { return at(w - 5, h - 1.5); }}},
       {{"top-left corner", [](double, double) { return at(1, 1); }},
        {"bottom-left corner", [](double, double h) { return at(1, h - 1); }},
        {"above the nib", [](double w, double h) { return at(w - 5, h - 8); }},
        {"top-right corner", [](double w, double) { return at(w - 16, 1); }}}},
      {3,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"curl", [](double w, double h) { return at(w - 4, h - 1.2); }}},
       {{"top-left corner", [](double, double) { return at(1, 1); }},
        {"bottom-left corner", [](double, double h) { return at(1, h - 1); }},
        {"notch", [](double w, double h) { return at(w - 14, h - 2); }},
        {"beside the body", [](double w, double h) { return at(w - 3, h / 2); }}}},
      {4,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"triangle tip", [](double w, double h) { return at(w - 2, h - 17); }}},
       {{"top-left corner", [](double, double) { return at(0.5, 0.5); }},
        {"above the triangle", [](double w, double h) { return at(w - 2, h - 27); }},
        {"below the triangle", [](double w, double h) { return at(w - 2, h - 6); }}}},
      {6,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"tail", [](double w, double h) { return at(w - 5, h - 6); }}},
       {{"top-left corner", [](double, double) { return at(1, 1); }},
        {"below the body", [](double w, double h) { return at(w / 2, h - 3); }},
        {"above the tail", [](double w, double h) { return at(w - 3, h - 13); }},
        {"beside the body", [](double w, double h) { return at(w - 5, h / 2); }}}},
      {7,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"square top-right", [](double w, double) { return at(w - 1, 1); }},
        {"square bottom-left", [](double, double h) { return at(1, h - 1); }}},
       {{"round top-left", [](double, double) { return at(1, 1); }},
        {"round bottom-right", [](double w, double h) { return at(w - 1, h - 1); }}}},
      {8,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"horn", [](double w, double) { return at(w - 4, 4); }},
        {"horn over the body", [](double w, double) { return at(w - 10, 5); }},
        {"horn over the body, left", [](double w, double) { return at(w - 15, 4); }}},
       {{"top-left corner", [](double, double) { return at(1, 1); }},
        {"bottom-right corner", [](double w, double h) { return at(w - 3, h - 1); }},
        {"beside the body", [](double w, double h) { return at(w - 2, h / 2); }}}},
      {9,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"tail", [](double w, double h) { return at(w - 4, h - 3.5); }}},
       {{"top-left corner", [](double, double) { return at(1, 1); }},
        {"below the body", [](double w, double h) { return at(w / 2, h - 4); }},
        {"above the tail", [](double w, double h) { return at(w - 3, h - 16); }}}},
      {10,
       {{"centre", [](double w, double h) { return at(w / 2, h / 2); }},
        {"tail", [](double w, double) { return at(w - 4, 4); }}},
       {{"bottom-left corner", [](double, double h) { return at(1, h - 1); }},
        {"above the body", [](double w, double) { return at(w / 2, 4); }},
        {"below the tail", [](double w, double) { return at(w - 3, 16); }}}},
  };
  return cases;
}

// Leaves the outline's third field at its default, so the path depends on shape, side and size
// alone.
QPainterPath outlineOf(int shape, BubbleType side, QSizeF size) {
  return bubbleOutline(ChatBubbleOutline{shape, side, {}}, size);
}

// Every probe runs in four settings: two box sizes times two sides. The outside probes matter as
// much as the inside ones, because a plain filled rectangle would pass all of the latter.
TEST(BubbleOutlineTest, PointsInsideAndOutsideEveryShapeAndVariant) {
  for (const QSizeF size : {QSizeF(200, 80), QSizeF(40, 30)}) {
    for (const ShapeCase& c : shapeCases()) {
      for (const BubbleType side : {BubbleType::sendBubble, BubbleType::receiverBubble}) {
        const QPainterPath path = outlineOf(c.shape, side, size);
        // Turns a probe written for the sent side into one for the received side by reflecting x:
        // shape 1's nib at (195, 1.5) in the 200 wide box is looked for at (5, 1.5). y stays as it
        // is.
        const auto placed = [&](const Point& point) {
          const QPointF p = point(size.width(), size.height());
          return side == BubbleType::sendBubble ? p : QPointF(size.width() - p.x(), p.y());
        };
        for (const auto& [name, point] : c.inside) {
          EXPECT_TRUE(path.contains(placed(point)))
              << "shape " << c.shape << (side == BubbleType::sendBubble ? " sent " : " received ")
              << size.width() << "x" << size.height() << ": " << name;
        }
        // These sit in rounded-off corners, notches and the gaps beside, above or below a tail, so
        // a failure here means the outline has grown or a cut-out has closed.
        for (const auto& [name, point] : c.outside) {
          EXPECT_FALSE(path.contains(placed(point)))
              << "shape " << c.shape << (side == BubbleType::sendBubble ? " sent " : " received ")
              << size.width() << "x" << size.height() << ": " << name;
        }
      }
    }
  }
}

// Sent squares the bottom-right corner and received the top-left one. A reflection of the sent
// form would square the bottom-left instead, which is why this shape is missing from the shared
// table and from the mirror test.
TEST(BubbleOutlineTest, ShapeFiveSquaresOneCornerPerSide) {
  for (const QSizeF size : {QSizeF(200, 80), QSizeF(40, 30)}) {
    const double w = size.width();
    const double h = size.height();
    const QPainterPath sent = outlineOf(5, BubbleType::sendBubble, size);
    const QPainterPath received = outlineOf(5, BubbleType::receiverBubble, size);
    EXPECT_TRUE(sent.contains(QPointF(w / 2, h / 2)));
    EXPECT_TRUE(sent.contains(QPointF(w - 1, h - 1)));  // square bottom-right
    EXPECT_TRUE(sent.contains(QPointF(w - 5, h - 5)));  // where the corner overlaps the body
    for (const QPointF round : {QPointF(1, 1), QPointF(w - 1, 1), QPointF(1, h - 1)}) {
      EXPECT_FALSE(sent.contains(round)) << round.x() << "," << round.y();
    }
    EXPECT_TRUE(received.contains(QPointF(1, 1)));  // square top-left
    // The received counterpart of the overlap probe: a point covered by both the corner piece and
    // the body would count as outside under the odd-even fill rule, leaving a hole.
    EXPECT_TRUE(received.contains(QPointF(5, 5)));
    for (const QPointF round : {QPointF(w - 1, 1), QPointF(1, h - 1), QPointF(w - 1, h - 1)}) {
      EXPECT_FALSE(received.contains(round)) << round.x() << "," << round.y();
    }
  }
}

// Compares the two sides over a whole grid instead of chosen points. With steps of 1.5 the 200x80
// box gives 134 columns and 54 rows, so 7236 points for each shape.
TEST(BubbleOutlineTest, SentAndReceivedAreMirrorImagesButShapeFive) {
  const QSizeF size(200, 80);
  for (int shape = 0; shape < kChatBubbleShapeCount; ++shape) {
    if (shape == 5) continue;
    const QPainterPath sent = outlineOf(shape, BubbleType::sendBubble, size);
    const QPainterPath received = outlineOf(shape, BubbleType::receiverBubble, size);
    int differences = 0;
    // Starting at 0.37 keeps the samples off whole and half coordinates (0.37, 1.87, 3.37 and so
    // on). A point lying exactly on a straight edge could count as inside on one side and outside
    // on its mirror image.
    for (double y = 0.37; y < size.height(); y += 1.5) {
      for (double x = 0.37; x < size.width(); x += 1.5) {
        if (sent.contains(QPointF(x, y)) != received.contains(QPointF(size.width() - x, y))) {
          ++differences;
        }
      }
    }
    // Differences are summed first so that a broken shape gives one failure with its extent and
    // not thousands of lines.
    EXPECT_EQ(differences, 0) << "shape " << shape;
  }
}

// The loop runs one number past each end of the valid range, so the fallback outline is checked
// too. A 20x20 box is too small for two corners of radius 12, which need 24, so this is where the
// geometry is most likely to divide by zero or take the root of a negative number.
TEST(BubbleOutlineTest, NonZeroRuleAndNoNanInATinyBox) {
  for (int shape = -1; shape <= kChatBubbleShapeCount; ++shape) {
    for (const BubbleType side : {BubbleType::sendBubble, BubbleType::receiverBubble}) {
      const QPainterPath path = outlineOf(shape, side, QSizeF(20, 20));
      EXPECT_EQ(path.fillRule(), Qt::WindingFill) << shape;
      // An empty path would let the element loop below pass without checking anything, so it ends
      // the test here.
      ASSERT_GT(path.elementCount(), 0) << shape;
      for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y))
            << "shape " << shape << " element " << i;
      }
    }
  }
}

TEST(BubbleOutlineTest, ShapeZeroIsTheRoundedBoxOfRadiusTwelve) {
  const QPainterPath path = outlineOf(0, BubbleType::receiverBubble, QSizeF(200, 80));
  EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 200, 80));
  // On the corner's circle (centre 12, 12) 45 degrees out: just inside and just outside.
  const double d = 12 - 12 / std::sqrt(2.0);
  // d is 12 - 8.485 = 3.515. The first point, at 3.815, is about 11.58 from the corner's centre
  // and the second, at 3.215, about 12.42: a radius that is off by half a pixel fails one of the
  // two.
  EXPECT_TRUE(path.contains(QPointF(d + 0.3, d + 0.3)));
  EXPECT_FALSE(path.contains(QPointF(d - 0.3, d - 0.3)));
  // A clipper number that names no shape: the plain box.
  EXPECT_EQ(outlineOf(11, BubbleType::sendBubble, QSizeF(50, 40)).boundingRect(),
            QRectF(0, 0, 50, 40));
}

TEST(BubbleOutlineTest, BodyEdgesOfTheTailedShapes) {
  const QSizeF size(200, 80);
  // Shapes 6 and 9: the body ends at h - 8, only the tail reaches below it (shape 9's to the
  // bottom edge; shape 6's curve bends back before it).
  for (const int shape : {6, 9}) {
    // With h = 80 the body should end at y = 72, so the probes sit half a pixel to either side of
    // it. x = 100 is the middle of the box, well away from the tail.
    const QPainterPath path = outlineOf(shape, BubbleType::sendBubble, size);
    EXPECT_TRUE(path.contains(QPointF(100, 71.5))) << shape;
    EXPECT_FALSE(path.contains(QPointF(100, 72.5))) << shape;
    // boundingRect follows the curves themselves, not their control points, so this shows that the
    // drawn tail really passes below the body.
    EXPECT_GT(path.boundingRect().bottom(), 76) << shape;
  }
  EXPECT_DOUBLE_EQ(outlineOf(9, BubbleType::sendBubble, size).boundingRect().bottom(), 80);
  // Shape 10: the body's top edge at 8, only the tail reaches the top.
  const QPainterPath ten = outlineOf(10, BubbleType::receiverBubble, size);
  EXPECT_TRUE(ten.contains(QPointF(100, 8.5)));
  EXPECT_FALSE(ten.contains(QPointF(100, 7.5)));
  EXPECT_DOUBLE_EQ(ten.boundingRect().top(), 0);
}

// Short form for the tables below, in QMargins' own order: left, top, right, bottom.
QMargins m(int l, int t, int r, int b) {
  return {l, t, r, b};
}

TEST(BubbleTablesTest, DefaultPaddingOfEveryShapeAndSide) {
  // One row per shape number, sent first and received second. In each row the received padding is
  // the sent one with left and right exchanged, as in row 2: 25 on the right when sent, 25 on the
  // left when received. The loop indexes without a bounds check, so a new shape needs a row here.
  const std::vector<std::pair<QMargins, QMargins>> expected = {
      {m(10, 10, 15, 15), m(15, 10, 10, 15)}, {m(10, 10, 20, 10), m(20, 10, 10, 10)},
      {m(10, 10, 25, 10), m(25, 10, 10, 10)}, {m(10, 10, 20, 10), m(20, 10, 10, 10)},
      {m(10, 10, 20, 10), m(20, 10, 10, 10)}, {m(10, 10, 10, 10), m(10, 10, 10, 10)},
      {m(10, 10, 20, 20), m(20, 10, 10, 20)}, {m(15, 10, 15, 10), m(15, 10, 15, 10)},
      {m(10, 10, 15, 10), m(15, 10, 10, 10)}, {m(10, 10, 15, 15), m(15, 10, 10, 15)},
      {m(10, 15, 15, 10), m(15, 15, 10, 10)}};
  for (int shape = 0; shape < kChatBubbleShapeCount; ++shape) {
    EXPECT_EQ(defaultPadding({shape, BubbleType::sendBubble, {}}), expected[shape].first) << shape;
    EXPECT_EQ(defaultPadding({shape, BubbleType::receiverBubble, {}}), expected[shape].second)
        << shape;
  }
  // Numbers that name no shape get the same even padding of 10 on both sides.
  for (const int other : {-1, 11, 99}) {
    EXPECT_EQ(defaultPadding({other, BubbleType::sendBubble, {}}), m(10, 10, 10, 10));
    EXPECT_EQ(defaultPadding({other, BubbleType::receiverBubble, {}}), m(10, 10, 10, 10));
  }
}

// The pairs here are received first, the reverse of the padding table above. Nor are the two sides
// reflections of each other: number 1 has 24 left and 4 right when received, but 8 left and 12
// right when sent. Each side therefore needs its own expected value.
TEST(BubbleTablesTest, ContentAndMarkerInsetsByNumberAndSide) {
  // number: received, sent
  const std::vector<std::pair<QMargins, QMargins>> content = {
      {m(12, 8, 8, 8), m(12, 8, 8, 8)},    {m(24, 8, 4, 8), m(8, 8, 12, 8)},
      {m(24, 8, 4, 8), m(8, 8, 12, 8)},    {m(16, 8, 6, 8), m(12, 8, 10, 8)},
      {m(16, 8, 12, 8), m(8, 8, 16, 8)},   {m(12, 8, 8, 8), m(12, 8, 8, 8)},
      {m(16, 8, 12, 8), m(12, 8, 12, 8)},  {m(12, 8, 12, 8), m(12, 8, 12, 8)},
      {m(16, 14, 6, 8), m(10, 14, 10, 8)}, {m(16, 14, 6, 8), m(10, 14, 10, 8)},
      {m(16, 14, 6, 8), m(10, 14, 10, 8)}};
  // Only the right inset of a sent marker depends on the number: number 2 expects (8, 8, 20, 8). A
  // received marker keeps 4 on the right for every number in the table.
  const int sentMarker[] = {4, 18, 20, 16, 14, 5, 12, 8, 14, 12, 12};
  for (int type = 0; type < kChatBubbleShapeCount; ++type) {
    EXPECT_EQ(contentInset(type, BubbleType::receiverBubble), content[type].first) << type;
    EXPECT_EQ(contentInset(type, BubbleType::sendBubble), content[type].second) << type;
    EXPECT_EQ(markerInset(type, BubbleType::receiverBubble), m(8, 8, 4, 8)) << type;
    EXPECT_EQ(markerInset(type, BubbleType::sendBubble), m(8, 8, sentMarker[type], 8)) << type;
  }
  // Outside the table the content inset still depends on the side (8 or 12 on the right), while
  // the marker gets 2 on the right for both, less than any listed number gives.
  for (const int other : {-1, 11}) {
    EXPECT_EQ(contentInset(other, BubbleType::receiverBubble), m(12, 8, 8, 8));
    EXPECT_EQ(contentInset(other, BubbleType::sendBubble), m(12, 8, 12, 8));
    EXPECT_EQ(markerInset(other, BubbleType::receiverBubble), m(8, 8, 2, 8));
    EXPECT_EQ(markerInset(other, BubbleType::sendBubble), m(8, 8, 2, 8));
  }
}

// The fields are, in order, outline, content, margin, elevation, colour, shadow colour and
// padding; an empty {} in an optional place means "not given". Here the padding then comes from
// the shape: number 9, received, gives (15, 10, 10, 15).
TEST(ChatBubbleTest, DefaultsAndAGivenPaddingReplacingTheShapes) {
  ChatBubble plain({ChatBubbleOutline{9, BubbleType::receiverBubble, {}},
                    new QLabel("hi"),
                    {},
                    {},
                    QColor(Qt::red),
                    {},
                    {}});
  EXPECT_EQ(plain.margin(), QMargins());
  EXPECT_EQ(plain.elevation(), 0);
  EXPECT_EQ(plain.shadowColor(), QColor::fromRgba(0xFFEEEEEE));
  EXPECT_EQ(plain.padding(), m(15, 10, 10, 15));

  // QMargins() in the padding's place is a given value that happens to be zero. It has to replace
  // the shape's padding, unlike the {} above, so zero must not be used to mean "missing".
  ChatBubble zero({ChatBubbleOutline{9, BubbleType::receiverBubble, {}}, new QLabel("hi"),
                   m(1, 2, 3, 4), 3.0, QColor(Qt::red), QColor(Qt::blue), QMargins()});
  EXPECT_EQ(zero.padding(), QMargins());
  EXPECT_EQ(zero.margin(), m(1, 2, 3, 4));
  EXPECT_EQ(zero.elevation(), 3.0);
  EXPECT_EQ(zero.shadowColor(), QColor(Qt::blue));
}

// The bubble is made much larger than it needs, 300x200, so that a shape layer that grew with it
// would show up in the geometry.
TEST(ChatBubbleTest, ShapeLayerSitsTopLeftInsideTheMarginAndDoesNotStretch) {
  auto* label = new QLabel("content");
  label->setFixedSize(60, 20);
  ChatBubble bubble({ChatBubbleOutline{0, BubbleType::sendBubble, {}},
                     label,
                     m(5, 6, 7, 8),
                     {},
                     QColor(Qt::white),
                     {},
                     m(10, 10, 10, 10)});
  bubble.resize(300, 200);
  bubble.show();
  // The layout is settled through the event loop, so the geometries are read only after this.
  QApplication::processEvents();
  // The layer starts at the left and top margin (5, 6) and measures the label plus its padding: 60
  // + 10 + 10 by 20 + 10 + 10. The label's own position counts from the layer, so the margin does
  // not appear in it. The size hint adds the margin on both sides, giving 92 by 54.
  EXPECT_EQ(bubble.shapeLayer()->geometry(), QRect(5, 6, 80, 40));
  EXPECT_EQ(label->geometry(), QRect(10, 10, 60, 20));
  EXPECT_EQ(bubble.outline().boundingRect(), QRectF(0, 0, 80, 40));
  EXPECT_EQ(bubble.sizeHint(), QSize(80 + 12, 40 + 14));
}

TEST(ChatBubbleTest, ContentIsClippedToTheOutlineWithSoftEdges) {
  // A content box that fills the bubble: its colour must not show in the rounded-off corner,
  // and the corner's edge is blended.
  auto* fill = new QWidget();
  // A plain child widget paints no background by itself; without this the blue palette colour
  // would never be drawn and the red bubble would show instead.
  fill->setAutoFillBackground(true);
  QPalette palette = fill->palette();
  palette.setColor(QPalette::Window, Qt::blue);
  fill->setPalette(palette);
  fill->setFixedSize(100, 60);
  ChatBubble bubble({ChatBubbleOutline{0, BubbleType::sendBubble, {}},
                     fill,
                     {},
                     {},
                     QColor(Qt::red),
                     {},
                     QMargins()});
  bubble.resize(100, 60);
  QImage image(bubble.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // DrawChildren without DrawWindowBackground leaves the bubble's own window background out, so
  // the white of the image survives wherever the outline cuts the content off.
  bubble.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // (50, 30) is the middle of the box. (0, 0) lies about 16 from the corner's centre at (12, 12),
  // so it is well beyond the radius of 12.
  EXPECT_EQ(image.pixelColor(50, 30), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
  // Somewhere along the corner's arc a pixel is neither white nor blue: anti-aliased.
  bool blended = false;
  // Row 1 crosses the arc at about x = 5 to 7. Asking for more blue than red turns away a pixel
  // mixed from the red bubble and the white image, which would say nothing about the content's own
  // edge.
  for (int x = 0; x < 12 && !blended; ++x) {
    const QColor c = image.pixelColor(x, 1);
    blended = c != QColor(Qt::white) && c != QColor(Qt::blue) && c != QColor(Qt::red) &&
              c.blue() > c.red();
  }
  EXPECT_TRUE(blended);
}

// With a padding of 10 the label's corner is at (10, 10), inside the arc of radius 12 around (12,
// 12). Nothing of it needs clipping, so the clipping effect is attached but switched off.
TEST(ChatBubbleTest, ContentInsideTheOutlineIsPaintedDirectlyAndLooksTheSame) {
  auto* label = new QLabel("Soft text and a link");
  label->setStyleSheet("color: #3050a0; background: #e0f0e0;");
  ChatBubble bubble({ChatBubbleOutline{0, BubbleType::sendBubble, {}},
                     label,
                     {},
                     {},
                     QColor(Qt::red),
                     {},
                     m(10, 10, 10, 10)});
  // Size, show and event loop come before the effect is looked at, because whether the content
  // fits inside the outline depends on the finished layout.
  bubble.resize(bubble.sizeHint());
  bubble.show();
  QApplication::processEvents();
  // Starts from a fresh white image on each call, so the two results can differ only through the
  // effect's state.
  const auto draw = [&bubble] {
    QImage image(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    bubble.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  ASSERT_TRUE(label->graphicsEffect());
  EXPECT_FALSE(label->graphicsEffect()->isEnabled());
  const QImage direct = draw();
  // Forces the route a clipped content would take. The comparison is exact, text edges included,
  // so skipping the effect must not change a single pixel.
  label->graphicsEffect()->setEnabled(true);
  EXPECT_EQ(draw(), direct);
}

// On screen a clipped content is painted in place and blended along the outline; it must look as
// it does drawn through its pixmap (a grab), in the corners and along the edge too, for a content
// with a child of its own and over a backdrop that is not plain.
TEST(ChatBubbleTest, ClippedContentOnScreenLooksAsThroughItsPixmap) {
  QWidget window;
  window.setAutoFillBackground(true);
  QPalette backdrop = window.palette();
  QLinearGradient gradient(0, 0, 160, 100);
  gradient.setColorAt(0, Qt::yellow);
  gradient.setColorAt(1, Qt::darkCyan);
  backdrop.setBrush(QPalette::Window, gradient);
  window.setPalette(backdrop);
  window.resize(160, 100);
  QImage picture(120, 70, QImage::Format_ARGB32_Premultiplied);
  // Colours change from pixel to pixel, so a shift by one shows as a difference. The factors keep
  // each channel in range for 120x70: red reaches 238, green 207, and blue falls to 136.
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 2, y * 3, 255 - x));
  }
  auto* content = new QLabel();
  content->setPixmap(QPixmap::fromImage(picture));
  content->setFixedSize(picture.size());
  // A child of the content with a translucent background, placed toward the bottom-right, the side
  // of shape 2's nib. It has to be blended and clipped together with its parent.
  auto* caption = new QLabel(QStringLiteral("12:30"), content);
  caption->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 120);"));
  caption->move(80, 50);
  auto* bubble = new ChatBubble({ChatBubbleOutline{2, BubbleType::sendBubble, {}},
                                 content,
                                 {},
                                 {},
                                 QColor(Qt::red),
                                 {},
                                 QMargins()},
                                &window);
  // Without margin or padding the bubble is as large as the picture, 120x70. At (15, 12) in a
  // 160x100 window it leaves backdrop visible all round.
  bubble->move(15, 12);
  bubble->resize(bubble->sizeHint());
  window.show();
  QApplication::processEvents();
  // If the effect were off, both pictures below would come from direct painting and the comparison
  // would prove nothing.
  ASSERT_TRUE(content->graphicsEffect() && content->graphicsEffect()->isEnabled());
  // repaint() draws at once, where update() would only schedule it, so the backing store holds the
  // finished window on the next line.
  window.repaint();
  // The cast below is valid only when the backing store paints into a QImage; any other paint
  // device has to stop the test here.
  ASSERT_EQ(window.backingStore()->paintDevice()->devType(), QInternal::Image);
  // copy() takes the pixels out of the live backing store, cut to the window, so later painting
  // cannot change them. Both pictures are then brought to one format, so that equal colours
  // compare equal.
  const QImage onScreen = static_cast<QImage*>(window.backingStore()->paintDevice())
                              ->copy(window.rect())
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage throughPixmap = window.grab().toImage().convertToFormat(onScreen.format());
  ASSERT_EQ(onScreen.size(), throughPixmap.size());
  int largest = 0;
  for (int y = 0; y < onScreen.height(); ++y) {
    for (int x = 0; x < onScreen.width(); ++x) {
      const QRgb a = onScreen.pixel(x, y);
      const QRgb b = throughPixmap.pixel(x, y);
      // Keeps the largest difference found in a single colour channel at any pixel; averaging
      // would hide a fault confined to the thin line of the outline.
      largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
    }
  }
  // The blend rounds once more than the pixmap's path.
  EXPECT_LE(largest, 2);
  // The corner shows the backdrop, not the picture.
  const QPoint corner = bubble->mapTo(&window, QPoint(0, 0));
  // The picture's first pixel is pure blue, qRgb(0, 0, 255), so it cannot be mistaken for the
  // yellow end of the gradient. No tolerance is given here, since outside the outline nothing
  // should be blended.
  EXPECT_EQ(onScreen.pixel(corner), throughPixmap.pixel(corner));
  EXPECT_NE(onScreen.pixel(corner), picture.pixel(0, 0));
}

// Draws the same bubble with and without elevation. The margin is needed because painting is cut
// off at the widget's own rectangle: without it the shadow would have no room.
TEST(ChatBubbleTest, AnElevatedBubbleCastsAShadowInItsMargin) {
  const auto draw = [](std::optional<double> elevation) {
    auto* content = new QWidget();
    content->setFixedSize(80, 30);
    ChatBubble bubble({ChatBubbleOutline{0, BubbleType::sendBubble, {}}, content,
                       QMargins(8, 8, 8, 8), elevation, QColor(Qt::white), QColor(Qt::black),
                       QMargins()});
    bubble.resize(bubble.sizeHint());
    QImage image(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    bubble.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  // Just below the bubble's bottom edge, in the middle.
  const QImage flat = draw(std::nullopt);
  // The bubble is 96x46 and its shape covers x 8 to 87 and y 8 to 37, so (48, 39) is in the second
  // row below the bottom edge. White has a lightness of 255; the limit of 250 asks for a visible
  // shadow without fixing its exact strength.
  const QImage lifted = draw(3.0);
  EXPECT_EQ(flat.pixelColor(48, 39), QColor(Qt::white));
  EXPECT_LT(lifted.pixelColor(48, 39).lightness(), 250);
}

}  // namespace
}  // namespace mervo::chat_bubble_test
