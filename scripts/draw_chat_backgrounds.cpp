// Draws the four built-in chat backgrounds (assets/rsrc/images/backgrounds/001.jpg to 004.jpg):
// calm gradients with soft shapes that keep text on them readable. The images are committed;
// the build does not run this. Build and run once from the repository root:
//   g++ -std=c++20 -fPIC scripts/draw_chat_backgrounds.cpp -o /tmp/draw_backgrounds \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/draw_backgrounds
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cstdio>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

struct Scheme {
  QColor top, bottom, shape;
  int shapes;
};

QImage draw(const Scheme& scheme, quint32 seed) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, kWidth * 0.3, kHeight);
  gradient.setColorAt(0, scheme.top);
  gradient.setColorAt(1, scheme.bottom);
  painter.fillRect(image.rect(), gradient);
  QRandomGenerator random(seed);
  for (int i = 0; i < scheme.shapes; ++i) {
    const QPointF centre(random.bounded(kWidth), random.bounded(kHeight));
    const double radius = 80 + random.bounded(260);
    QRadialGradient glow(centre, radius);
    QColor inner = scheme.shape;
    inner.setAlpha(40 + random.bounded(50));
    QColor outer = scheme.shape;
    outer.setAlpha(0);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, radius, radius);
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const Scheme schemes[] = {
      {QColor(0x9C, 0xD6, 0xC8), QColor(0x2E, 0x7D, 0x6F), QColor(0xFF, 0xFF, 0xFF), 14},
      {QColor(0xF6, 0xD3, 0xB0), QColor(0xC0, 0x6C, 0x84), QColor(0xFF, 0xF3, 0xE0), 12},
      {QColor(0xB8, 0xC8, 0xF0), QColor(0x3A, 0x4E, 0x8C), QColor(0xE0, 0xF0, 0xFF), 16},
      {QColor(0x3A, 0x3F, 0x4A), QColor(0x12, 0x14, 0x18), QColor(0x7F, 0x9C, 0xB0), 18},
  };
  for (int i = 0; i < 4; ++i) {
    const QString path =
        QStringLiteral("assets/rsrc/images/backgrounds/%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0'));
    if (!draw(schemes[i], quint32(i + 1)).save(path, "JPG", 82)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
