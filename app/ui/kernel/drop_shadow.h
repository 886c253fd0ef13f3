// A drop shadow that looks exactly as QGraphicsDropShadowEffect's, with its blurred image kept:
// a tile repainted with the same outline draws the kept shadow instead of blurring again.
#pragma once

#include <QGraphicsDropShadowEffect>

namespace mervo {

class CachedDropShadowEffect : public QGraphicsDropShadowEffect {
 public:
  using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

  // Shadows made since the start (blurs), and those taken from the cache; for tests.
  static int shadowsMadeForTests();
  static int shadowsReusedForTests();

 protected:
  void draw(QPainter* painter) override;
};

}  // namespace mervo
