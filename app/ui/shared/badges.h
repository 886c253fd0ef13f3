// Small marks beside a person or an icon: the blinking activity dot, the tenant's mini logo and
// the trust icon.
#pragma once

#include "functions/change_notifier.h"
#include "model/trust_status.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace mervo {

class Contact;
class GuardedTimer;
class Tenant;

// A dot of 5 pixels padding around 2-by-2 content over the top-end corner of another widget.
class DotBadge : public QWidget {
  Q_OBJECT

 public:
  explicit DotBadge(QWidget* parent = nullptr);
  QColor color() const;
  QSize sizeHint() const override { return {12, 12}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class ActiveBadgeWidget : public QWidget {
  Q_OBJECT

 public:
  // The notifiers must outlive the badge.
  ActiveBadgeWidget(QWidget* child, std::vector<ChangeNotifier*> providers,
                    std::function<bool()> activityProbe, QWidget* parent = nullptr);
  ~ActiveBadgeWidget() override;

  DotBadge* dot() const { return _dot; }
  QWidget* card() const { return _card; }
  // The canvas the card is drawn in (at alpha 224): the surface the badge stands on, so that
  // the card backs its child without reading as a box of its own. The page colour by default.
  void setCanvasColor(QColor canvas);

  void _providerStateChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void _initBadge();
  void _toggleBadge();
  void _stateChanged();
  void _done();
  void place();

  QWidget* _child;
  std::function<bool()> _activityProbe;
  bool _visible = false;
  bool _running = false;
  bool _lastAnswer = false;
  bool _singleFlash = false;
  bool _listenersRegistered = false;
  // The providers may end before the badge (a service shut down under a window still open).
  std::vector<ChangeSubscription> _listeningTo;
  QPointer<GuardedTimer> _blinkTimer;
  QPointer<GuardedTimer> _lastFlashEnd;
  DotBadge* _dot;
  QWidget* _card;
  QColor _shadowColor;
};

class TenantBadgeWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TenantBadgeWidget(const Tenant& tenant, QWidget* parent = nullptr);
  bool hasImage() const { return !_image.isNull(); }
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _assetKey;
  QImage _image;
};

class TrustStatusWidget : public QWidget {
  Q_OBJECT

 public:
  TrustStatusWidget(TrustStatus status, double size, QWidget* parent = nullptr);
  const QString& iconName() const { return _iconName; }
  QColor color() const { return _color; }

 private:
  QString _iconName;
  QColor _color;
};

class ContactTrustWidget : public TrustStatusWidget {
  Q_OBJECT

 public:
  ContactTrustWidget(const Contact& contact, double size, QWidget* parent = nullptr);
};

}  // namespace mervo
