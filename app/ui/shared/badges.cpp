#include "ui/shared/badges.h"

#include "functions/assets.h"
#include "model/contact.h"
#include "model/tenant.h"
#include "ui/kernel/guarded_timer.h"
#include "ui/theme/platform_colors.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace mervo {

using namespace std::chrono_literals;

DotBadge::DotBadge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("activeBadgeDot"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(sizeHint());
}

QColor DotBadge::color() const {
  return CustomColors::instance().darkAccentColor();
}

void DotBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color());
  p.drawEllipse(rect());
}

namespace {
// The activity card's rounded fill in the canvas colour; its shadow is drawn by the badge around
// it, never under it, so that a translucent canvas does not darken into a box of its own.
class ActiveBadgeCard : public QWidget {
 public:
  using QWidget::QWidget;
  void setCanvas(QColor canvas) {
    _canvas = canvas;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(fill, _canvas);
  }

 private:
  QColor _canvas;
};
}  // namespace

ActiveBadgeWidget::ActiveBadgeWidget(QWidget* child, std::vector<ChangeNotifier*> providers,
                                     std::function<bool()> activityProbe, QWidget* parent)
    : QWidget(parent),
      _child(child ? child : new QWidget),
      _activityProbe(std::move(activityProbe)) {
  setObjectName(QStringLiteral("activeBadge"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_child);

  const auto& colors = PlatformTheme::instance().themeColorsOf(this);
  const auto theme = PlatformTheme::instance().themeOf(this);
  _shadowColor = colors.isDark() ? QColor::fromRgba(0xFFE6E8EB) : QColor(Qt::black);
  _card = new ActiveBadgeCard(this);
  _card->setObjectName(QStringLiteral("activeBadgeCard"));
  _card->setAttribute(Qt::WA_TransparentForMouseEvents);
  setCanvasColor(theme.pageBackground);
  _card->hide();

  _dot = new DotBadge(this);
  _dot->hide();

  _running = _activityProbe ? _activityProbe() : false;
  _initBadge();
  // After the first frame, once; a provider that ended before it is left out.
  for (auto* notifier : providers) {
    if (notifier) _listeningTo.emplace_back(notifier);
  }
  QPointer<ActiveBadgeWidget> self(this);
  GuardedTimer::singleShot(this, 0ms, [self] {
    if (!self || self->_listenersRegistered) return;
    self->_listenersRegistered = true;
    for (ChangeSubscription& subscription : self->_listeningTo) {
      subscription.listen([self] {
        if (self) self->_providerStateChanged();
      });
    }
  });
}

ActiveBadgeWidget::~ActiveBadgeWidget() {
  _done();
  _listeningTo.clear();
}

void ActiveBadgeWidget::_initBadge() {
  _singleFlash = false;
  _visible = false;
  _toggleBadge();
}

void ActiveBadgeWidget::_toggleBadge() {
  if (!_running) {
    // The blinking stops; a dot left visible by the last toggle goes too.
    _visible = false;
    _stateChanged();
    return;
  }
  if (!_singleFlash)
    _blinkTimer = GuardedTimer::singleShot(this, 500ms, [this] { _toggleBadge(); });
  _visible = !_visible;
  _stateChanged();
}

void ActiveBadgeWidget::_providerStateChanged() {
  const bool answer = _activityProbe ? _activityProbe() : false;
  _running = answer;
  if (answer != _lastAnswer) {
    _lastAnswer = answer;
    if (!answer) {
      // One last flash, ended after a second.
      _running = true;
      _singleFlash = true;
      _visible = false;
      _toggleBadge();
      _lastFlashEnd = GuardedTimer::singleShot(this, 1000ms, [this] {
        _running = false;
        _done();
        _stateChanged();
      });
    } else {
      // Work that starts after the badge was made (the bottom bar's badges outlive many jobs)
      // blinks too; a last flash under way goes on blinking instead of ending.
      delete _lastFlashEnd.data();
      _singleFlash = false;
      if (!_blinkTimer || !_blinkTimer->isActive()) {
        _visible = false;
        _toggleBadge();
      }
    }
  }
  _stateChanged();
}

void ActiveBadgeWidget::setCanvasColor(QColor canvas) {
  canvas.setAlpha(224);
  static_cast<ActiveBadgeCard*>(_card)->setCanvas(canvas);
}

void ActiveBadgeWidget::_done() {
  _visible = false;
}

void ActiveBadgeWidget::_stateChanged() {
  _dot->setVisible(_visible);
  _card->setVisible(_visible);
  update();  // the card's shadow
  if (_visible) {
    // The card is the child's backing: the child stays readable on it, the dot tops both.
    _card->stackUnder(_child);
    _dot->raise();
  }
  place();
}

void ActiveBadgeWidget::paintEvent(QPaintEvent*) {
  if (!_card->isVisible()) return;
  // Elevation 2: two soft rings around the card, one pixel down, clipped to outside it.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF body(_card->geometry());
  QPainterPath fill;
  fill.addRoundedRect(body, 6, 6);
  QPainterPath outside;
  outside.addRect(QRectF(rect()));
  p.setClipPath(outside.subtracted(fill));
  p.setPen(Qt::NoPen);
  for (int i = 2; i >= 1; --i) {
    QColor ring = _shadowColor;
    ring.setAlpha(24 / i);
    p.setBrush(ring);
    p.drawRoundedRect(body.adjusted(-i, -i, i, i).translated(0, 1), 6 + i, 6 + i);
  }
}

void ActiveBadgeWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ActiveBadgeWidget::place() {
  const int w = std::clamp(width(), 48, 67);  // 67.2 at most, in whole pixels
  _card->setGeometry(0, 0, w, std::min(height(), 48));
  _dot->move(width() - _dot->width(), 0);
}

TenantBadgeWidget::TenantBadgeWidget(const Tenant& tenant, QWidget* parent)
    : QWidget(parent),
      _assetKey(QStringLiteral("rsrc/images/mini_logos/") + tenant.miniIconName()) {
  setObjectName(QStringLiteral("tenantBadge"));
  setFixedSize(20, 20);
  if (const auto bytes = loadAssetBytes(_assetKey)) _image = QImage::fromData(*bytes);
}

void TenantBadgeWidget::paintEvent(QPaintEvent*) {
  if (_image.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  p.setClipPath(circle);
  // Cover: fill the circle, cropping the longer side.
  const QSize scaled = _image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
  const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                     scaled.width(), scaled.height());
  p.drawImage(target, _image);
}

TrustStatusWidget::TrustStatusWidget(TrustStatus status, double size, QWidget* parent)
    : QWidget(parent),
      _iconName(trustIconNameForTrustStatus(status)),
      _color(PlatformTheme::instance().themeColorsOf(parent).trustColorForTrustStatus(status)) {
  setObjectName(QStringLiteral("trustStatus"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PlatformIcons::_icon(_iconName, _color, size));
}

ContactTrustWidget::ContactTrustWidget(const Contact& contact, double size, QWidget* parent)
    : TrustStatusWidget(contact.trustStatus(), size, parent) {}

}  // namespace mervo
