/*
 * Builds the outline of a chat bubble from fixed pixel constants and the box size, and supplies
 * the paddings that keep content off its tail. bubbleOutline picks a shape function by number;
 * that function feeds steps to an OutlinePath, and finished returns the closed result. Simple
 * shapes draw body and tail as one contour, while others build the tail or a corner separately and
 * merge it with add. This relies on the non-zero fill rule and on both parts being wound the same
 * way. Coordinates have y pointing down, with sent tails on the right and received ones on the
 * left.
 */
#include "ui/widgets/chat_bubble/bubble_outline.h"

#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace mervo {
namespace {

// Offsets of shape8 in thirds of a pixel: its body is inset by 20/3, and its horn has points 10/3
// and 40/3 down.
constexpr double kThird20 = 20.0 / 3.0;
constexpr double kThird10 = 10.0 / 3.0;
constexpr double kThird40 = 40.0 / 3.0;

// Builds one outline in the vocabulary of the shape tables: a path starts at (0, 0) unless its
// first step moves, arcs go between end points, and every contour closes back to its start.
class OutlinePath {
 public:
  OutlinePath() { _path.setFillRule(Qt::WindingFill); }

  void moveTo(double x, double y) {
    // The contour before is closed first, so a new one never leaves an open piece behind.
    if (_started) _path.closeSubpath();
    _path.moveTo(x, y);
    _current = {x, y};
    _started = true;
  }
  void lineTo(double x, double y) {
    start();
    _path.lineTo(x, y);
    _current = {x, y};
  }
  void quadTo(double cx, double cy, double x, double y) {
    start();
    _path.quadTo(cx, cy, x, y);
    _current = {x, y};
  }
  // The shorter arc of radius r from the current point to (x, y), swept clockwise on the screen
  // unless `clockwise` is false (the centre form of an endpoint arc, without rotation).
  void arcTo(double x, double y, double r, bool clockwise = true) {
    start();
    const QPointF from = _current;
    const QPointF to(x, y);
    _current = to;
    const double hx = (from.x() - to.x()) / 2;
    const double hy = (from.y() - to.y()) / 2;
    const double chord2 = hx * hx + hy * hy;
    if (chord2 == 0) return;  // the end point is the start: no arc
    if (r <= 0) {
      _path.lineTo(to);
      return;
    }
    // A radius too small to reach is scaled up until it just does.
    const double lambda = chord2 / (r * r);
    if (lambda > 1) r *= std::sqrt(lambda);
    // The centre lies on the perpendicular through the chord's middle, at this multiple of half
    // the chord. From (90, 0) to (100, 10) with radius 10, the half chord squared is 50, the
    // factor is 1 and the centre is (90, 10). The floor at 0 catches rounding after the radius was
    // scaled up, which would otherwise give the root of a negative number.
    const double factor = std::sqrt(std::max(0.0, (r * r - chord2) / chord2));
    // Small arc: the centre lies to the right of the chord for a clockwise sweep (y down).
    const double sign = clockwise ? 1.0 : -1.0;
    const double cxp = sign * factor * hy;
    const double cyp = -sign * factor * hx;
    const QPointF centre(cxp + (from.x() + to.x()) / 2, cyp + (from.y() + to.y()) / 2);
    const double startAngle = std::atan2(from.y() - centre.y(), from.x() - centre.x());
    double sweep = std::atan2(to.y() - centre.y(), to.x() - centre.x()) - startAngle;
    // The angles wrap at 180 degrees, so a raw difference can run the wrong way round. A top-left
    // corner goes from 180 to -90, a difference of -270, and a full turn added makes it the 90
    // wanted.
    if (clockwise && sweep < 0) sweep += 2 * std::numbers::pi;
    if (!clockwise && sweep > 0) sweep -= 2 * std::numbers::pi;
    // Qt counts angles counter-clockwise on a y-down screen.
    constexpr double toDegrees = 180.0 / std::numbers::pi;
    _path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), -startAngle * toDegrees,
                -sweep * toDegrees);
  }
  // A rectangle by its edges with its own radius per corner, wound clockwise on the screen.
  void roundedRect(double l, double t, double r, double b, double topLeft, double topRight,
                   double bottomRight, double bottomLeft) {
    moveTo(l + topLeft, t);
    lineTo(r - topRight, t);
    // A corner of radius 0 needs no arc, because the edge before it already ends at the corner.
    if (topRight > 0) arcTo(r, t + topRight, topRight);
    lineTo(r, b - bottomRight);
    if (bottomRight > 0) arcTo(r - bottomRight, b, bottomRight);
    lineTo(l + bottomLeft, b);
    if (bottomLeft > 0) arcTo(l, b - bottomLeft, bottomLeft);
    lineTo(l, t + topLeft);
    if (topLeft > 0) arcTo(l + topLeft, t, topLeft);
  }
  void roundedRect(double l, double t, double r, double b, double radius) {
    roundedRect(l, t, r, b, radius, radius, radius, radius);
  }
  // Adds the separately built sub-path, moved by (dx, dy). A sub-path wound against the outline
  // would cancel it where the two overlap under the non-zero rule and cut a hole into the
  // bubble, so it is added in the outline's own direction.
  void add(OutlinePath sub, double dx, double dy) {
    QPainterPath moved = sub.finished().translated(dx, dy);
    const QPainterPath body = finished();
    // The corner points of shape8's sent horn, (0, 0), (-20, 10/3) and (-40/3, 40/3), give an area
    // of about -111 against a positive body, so that horn is reversed. The received horn is its
    // mirror image and stays as it is.
    if ((signedArea(moved) < 0) != (signedArea(body) < 0)) moved = moved.toReversed();
    _path = body;
    _path.addPath(moved);
    _path.setFillRule(Qt::WindingFill);
    _current = moved.currentPosition();
    _started = true;
  }

  // Closes a copy, so the builder's own path stays open for further steps.
  QPainterPath finished() {
    QPainterPath path = _path;
    if (_started) path.closeSubpath();
    path.setFillRule(Qt::WindingFill);
    return path;
  }

 private:
  void start() {
    if (!_started) moveTo(0, 0);
  }
  // Positive for a path wound clockwise on the screen.
  static double signedArea(const QPainterPath& path) {
    double area = 0;
    // Curves are flattened to polygons and summed with the shoelace formula, the last point
    // pairing with the first. Overlapping contours count twice, which does no harm since only the
    // sign is used.
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
      for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF& a = polygon.at(i);
        const QPointF& b = polygon.at((i + 1) % polygon.size());
        area += a.x() * b.y() - b.x() * a.y();
      }
    }
    return area / 2;
  }

  QPainterPath _path;
  QPointF _current;
  bool _started = false;
};

// The body stops 15 short of the tail's side and the tail is a wedge at the top, its tip rounded
// by an arc of radius 3. The path starts at (0, 0) through the first lineTo. Where the last arc
// ends further right, the closing line and the first edge run over the same stretch and enclose
// nothing.
void shape1(OutlinePath& p, bool sent, double w, double h) {
  if (sent) {
    p.lineTo(w - 3, 0);
    p.arcTo(w - 3, 3, 3);
    p.lineTo(w - 15, 10);
    p.lineTo(w - 15, h - 10);
    p.arcTo(w - 25, h, 10);
    p.lineTo(10, h);
    p.arcTo(0, h - 10, 10);
    p.lineTo(0, 10);
    p.arcTo(10, 0, 10);
  } else {
    p.lineTo(w - 10, 0);
    p.arcTo(w, 10, 10);
    p.lineTo(w, h - 10);
    p.arcTo(w - 10, h, 10);
    p.lineTo(25, h);
    p.arcTo(15, h - 10, 10);
    p.lineTo(15, 10);
    p.lineTo(3, 3);
    p.arcTo(3, 0, 3);
  }
}

// The wedge of shape1 moved to the bottom: the body's edge turns outwards at h - 10 and the tip
// ends on the bottom edge.
void shape2(OutlinePath& p, bool sent, double w, double h) {
  if (sent) {
    p.lineTo(w - 25, 0);
    p.arcTo(w - 15, 10, 10);
    p.lineTo(w - 15, h - 10);
    p.lineTo(w - 3, h - 3);
    p.arcTo(w - 3, h, 3);
    p.lineTo(10, h);
    p.arcTo(0, h - 10, 10);
    p.lineTo(0, 10);
    p.arcTo(10, 0, 10);
  } else {
    p.lineTo(w - 10, 0);
    p.arcTo(w, 10, 10);
    p.lineTo(w, h - 10);
    p.arcTo(w - 10, h, 10);
    p.lineTo(3, h);
    p.arcTo(3, h - 3, 3);
    p.lineTo(15, h - 10);
    p.lineTo(15, 10);
    p.arcTo(25, 0, 10);
  }
}

void shape3(OutlinePath& p, bool sent, double w, double h) {
  p.moveTo(15, 0);
  if (sent) {
    p.lineTo(w - 22, 0);
    p.arcTo(w - 7, 15, 15);
    p.lineTo(w - 7, h - 7);
    // The tail flares out of the body's side with a counter-clockwise arc to the box's corner. Two
    // arcs of radius 14 then meet at (w - 14, h - 7), which forms the notch between the tail and
    // the rounded body.
    p.arcTo(w, h, 7, false);
    p.arcTo(w - 14, h - 7, 14);
    p.arcTo(w - 28, h, 14);
    p.lineTo(15, h);
    p.arcTo(0, h - 15, 15);
    p.lineTo(0, 15);
    p.arcTo(15, 0, 15);
  } else {
    p.lineTo(w - 15, 0);
    p.arcTo(w, 15, 15);
    p.lineTo(w, h - 15);
    p.arcTo(w - 15, h, 15);
    p.lineTo(28, h);
    p.arcTo(14, h - 7, 14);
    p.arcTo(0, h, 14);
    p.arcTo(7, h - 7, 7, false);
    p.lineTo(7, 15);
    p.arcTo(22, 0, 15);
  }
}

// The body gives up 7 on the tail's side and the triangle fills that strip. Its base lies on the
// body's edge from h - 24 to h - 10, and its tip touches the box's edge at h - 17.
void shape4(OutlinePath& p, bool sent, double w, double h) {
  OutlinePath triangle;
  if (sent) {
    p.roundedRect(0, 0, w - 7, h, 5);
    triangle.lineTo(7, 7);
    triangle.lineTo(0, 14);
    triangle.lineTo(0, 0);
    p.add(triangle, w - 7, h - 24);
  } else {
    p.roundedRect(7, 0, w, h, 5);
    triangle.lineTo(0, 14);
    triangle.lineTo(-7, 7);
    triangle.lineTo(0, 0);
    p.add(triangle, 7, h - 24);
  }
}

// All corners get radius 15, then a square of 15 laid over one of them fills the curve back in and
// leaves that corner with its own radius of 2. It is the bottom-right corner when sent and the
// top-left one when received.
void shape5(OutlinePath& p, bool sent, double w, double h) {
  p.roundedRect(0, 0, w, h, 15);
  OutlinePath corner;
  if (sent) {
    corner.roundedRect(0, 0, 15, 15, 0, 0, 2, 0);
    p.add(corner, w - 15, h - 15);
  } else {
    corner.roundedRect(0, 0, 15, 15, 2, 0, 0, 0);
    p.add(corner, 0, 0);
  }
}

void shape6(OutlinePath& p, bool sent, double w, double h) {
  if (sent) {
    p.lineTo(w - 18, 0);
    p.arcTo(w - 8, 10, 10);
    p.lineTo(w - 8, h - 16);
    p.lineTo(w - 4, h - 8);
    // The control point is the box's corner but the curve does not reach it: halfway along it
    // passes (w - 3, h - 3), which rounds the tip.
    p.quadTo(w, h, w - 8, h - 4);
    p.lineTo(w - 16, h - 8);
    p.lineTo(10, h - 8);
    p.arcTo(0, h - 18, 10);
    p.lineTo(0, 10);
    p.arcTo(10, 0, 10);
  } else {
    p.lineTo(w - 10, 0);
    p.arcTo(w, 10, 10);
    p.lineTo(w, h - 18);
    p.arcTo(w - 10, h - 8, 10);
    p.lineTo(16, h - 8);
    p.lineTo(8, h - 4);
    p.quadTo(0, h, 4, h - 8);
    p.lineTo(8, h - 16);
    p.lineTo(8, 10);
    p.arcTo(18, 0, 10);
  }
}

// Two opposite corners are rounded and two are sharp; the received side swaps the pairs.
void shape7(OutlinePath& p, bool sent, double w, double h) {
  if (sent) {
    p.roundedRect(0, 0, w, h, 25, 0, 25, 0);
  } else {
    p.roundedRect(0, 0, w, h, 0, 25, 0, 25);
  }
}

// The horn's two inner points lie about 18 and 15 from the centre of the body's corner, whose
// radius is 20. They are thus inside the body, and the horn overlaps it with no gap while its tip
// reaches the box's top corner.
void shape8(OutlinePath& p, bool sent, double w, double h) {
  OutlinePath horn;
  if (sent) {
    p.roundedRect(0, 0, w - kThird20, h, 20);
    horn.arcTo(-20, kThird10, 20);
    horn.lineTo(-kThird40, kThird40);
    horn.arcTo(0, 0, 26, false);
    p.add(horn, w, 0);
  } else {
    p.roundedRect(kThird20, 0, w, h, 20);
    horn.arcTo(20, kThird10, 20, false);
    horn.lineTo(kThird40, kThird40);
    horn.arcTo(0, 0, 26);
    p.add(horn, 0, 0);
  }
}

void shape9(OutlinePath& p, bool sent, double w, double h) {
  if (sent) {
    p.lineTo(w - 23, 0);
    p.arcTo(w - 8, 15, 15);
    p.lineTo(w - 8, h - 24);
    // Both curves share the control point (w - 8, h - 8), where the body's edges would meet. Each
    // therefore joins its edge without a kink, and they meet in a sharp point at the box's corner.
    p.quadTo(w - 8, h - 8, w, h);
    p.quadTo(w - 8, h - 8, w - 24, h - 8);
    p.lineTo(15, h - 8);
    p.arcTo(0, h - 23, 15);
    p.lineTo(0, 15);
    p.arcTo(15, 0, 15);
  } else {
    p.lineTo(w - 15, 0);
    p.arcTo(w, 15, 15);
    p.lineTo(w, h - 23);
    p.arcTo(w - 15, h - 8, 15);
    p.lineTo(24, h - 8);
    p.quadTo(8, h - 8, 0, h);
    p.quadTo(8, h - 8, 8, h - 24);
    p.lineTo(8, 15);
    p.arcTo(23, 0, 15);
  }
}

// The pointed tail of shape9 at the top, so the body starts at y = 8. The received contour begins
// and ends at the tail's tip, which is the default start (0, 0), and so needs no moveTo.
void shape10(OutlinePath& p, bool sent, double w, double h) {
  if (sent) {
    p.moveTo(15, 8);
    p.lineTo(w - 24, 8);
    p.quadTo(w - 8, 8, w, 0);
    p.quadTo(w - 8, 8, w - 8, 24);
    p.lineTo(w - 8, h - 15);
    p.arcTo(w - 23, h, 15);
    p.lineTo(15, h);
    p.arcTo(0, h - 15, 15);
    p.lineTo(0, 23);
    p.arcTo(15, 8, 15);
  } else {
    p.quadTo(8, 8, 24, 8);
    p.lineTo(w - 15, 8);
    p.arcTo(w, 23, 15);
    p.lineTo(w, h - 15);
    p.arcTo(w - 15, h, 15);
    p.lineTo(23, h);
    p.arcTo(8, h - 15, 15);
    p.lineTo(8, 24);
    p.quadTo(8, 8, 0, 0);
  }
}

// Guards the table lookups below, which index by this number directly.
bool isBubbleShape(int clipper) {
  return clipper >= 0 && clipper < kChatBubbleShapeCount;
}

}  // namespace

QPainterPath bubbleOutline(const ChatBubbleOutline& outline, QSizeF size) {
  const double w = size.width();
  const double h = size.height();
  const bool sent = outline.bubbleType == BubbleType::sendBubble;
  OutlinePath p;
  switch (outline.clipper) {
    case 0:
      p.roundedRect(0, 0, w, h, 12);
      break;
    case 1:
      shape1(p, sent, w, h);
      break;
    case 2:
      shape2(p, sent, w, h);
      break;
    case 3:
      shape3(p, sent, w, h);
      break;
    case 4:
      shape4(p, sent, w, h);
      break;
    case 5:
      shape5(p, sent, w, h);
      break;
    case 6:
      shape6(p, sent, w, h);
      break;
    case 7:
      shape7(p, sent, w, h);
      break;
    case 8:
      shape8(p, sent, w, h);
      break;
    case 9:
      shape9(p, sent, w, h);
      break;
    case 10:
      shape10(p, sent, w, h);
      break;
    default:
      p.roundedRect(0, 0, w, h, 0);
      break;
  }
  return p.finished();
}

QMargins defaultPadding(const ChatBubbleOutline& outline) {
  if (!isBubbleShape(outline.clipper)) return {10, 10, 10, 10};
  // (left, top, right, bottom) of the sent variant; the received one mirrors left and right.
  static constexpr int kSent[kChatBubbleShapeCount][4] = {
      {10, 10, 15, 15}, {10, 10, 20, 10}, {10, 10, 25, 10}, {10, 10, 20, 10},
      {10, 10, 20, 10}, {10, 10, 10, 10}, {10, 10, 20, 20}, {15, 10, 15, 10},
      {10, 10, 15, 10}, {10, 10, 15, 15}, {10, 15, 15, 10}};
  const auto& p = kSent[outline.clipper];
  if (outline.bubbleType == BubbleType::sendBubble) return {p[0], p[1], p[2], p[3]};
  // Shape 6 has 20 on the right and 10 on the left when sent, and gets 20 on the left and 10 on
  // the right here; top and bottom stay.
  return {p[2], p[1], p[0], p[3]};
}

// Unlike defaultPadding, the two sides are written out separately and are not mirror images: types
// 1 and 2 have 8 and 12 at the sides when sent, but 24 and 4 when received. An unknown number
// still gets an inset by side.
QMargins contentInset(int bubbleType, BubbleType side) {
  const bool sent = side == BubbleType::sendBubble;
  switch (bubbleType) {
    case 0:
    case 5:
      return {12, 8, 8, 8};
    case 1:
    case 2:
      return sent ? QMargins(8, 8, 12, 8) : QMargins(24, 8, 4, 8);
    case 3:
      return sent ? QMargins(12, 8, 10, 8) : QMargins(16, 8, 6, 8);
    case 4:
      return sent ? QMargins(8, 8, 16, 8) : QMargins(16, 8, 12, 8);
    case 6:
      return sent ? QMargins(12, 8, 12, 8) : QMargins(16, 8, 12, 8);
    case 7:
      return {12, 8, 12, 8};
    case 8:
    case 9:
    case 10:
      return sent ? QMargins(10, 14, 10, 8) : QMargins(16, 14, 6, 8);
    default:
      return sent ? QMargins(12, 8, 12, 8) : QMargins(12, 8, 8, 8);
  }
}

QMargins markerInset(int bubbleType, BubbleType side) {
  static constexpr int kSentRight[kChatBubbleShapeCount] = {4,  18, 20, 16, 14, 5,
                                                            12, 8,  14, 12, 12};
  // An unknown type keeps 2. A received bubble has its tail on the left, so 4 is enough for every
  // known type, while a sent one takes its value from the table, such as 20 for type 2.
  int right = 2;
  if (isBubbleShape(bubbleType))
    right = side == BubbleType::sendBubble ? kSentRight[bubbleType] : 4;
  return {8, 8, right, 8};
}

}  // namespace mervo
