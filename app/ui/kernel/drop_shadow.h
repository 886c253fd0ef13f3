// A drop shadow that looks exactly as QGraphicsDropShadowEffect's, with its blurred image kept:
// a tile repainted with the same outline draws the kept shadow instead of blurring again.
#pragma once

#include <QByteArray>
#include <QGraphicsDropShadowEffect>

#include <functional>

namespace mervo {

class CachedDropShadowEffect : public QGraphicsDropShadowEffect {
 public:
  // Everything the source widget's painting reads, as bytes: equal bytes promise equal pixels.
  using LookKey = std::function<QByteArray()>;

  using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

  // With a key, a source drawn once with its shadow is kept whole and drawn again without
  // painting the widget; the source must have no children, which the key cannot see.
  void setLookKey(LookKey key) { _lookKey = std::move(key); }

  // Shadows made since the start (blurs), and those taken from the cache; for tests.
  static int shadowsMadeForTests();
  static int shadowsReusedForTests();
  // Sources painted by their widget since the start; for tests.
  static int sourcesPaintedForTests();

 protected:
  void draw(QPainter* painter) override;

 private:
  LookKey _lookKey;
};

}  // namespace mervo
