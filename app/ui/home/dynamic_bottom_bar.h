// The home page's bottom bar: one icon button per list view, each with an activity badge that
// flashes while the background work behind it runs.
#pragma once

#include "functions/change_notifier.h"
#include "ui/shared/bottom_bar_state.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace mervo {

class ActiveBadgeWidget;

// One button of the bar, decided without drawing.
struct BottomBarButton {
  QString name;  // object name of the button: "contacts", "chats", "settings", ...
  QString icon;
  QString tooltip;
  bool highlighted = false;
  BottomBarItem tapItem = BottomBarItem::none;
  int flex = 33;
  bool updateBadge = false;
  // The badge's notifiers (read when the badge is made: the engine's need an open account)
  // and probe.
  std::vector<ChangeNotifier*> (*providers)() = nullptr;
  std::function<bool()> probe;
};

std::vector<BottomBarButton> bottomBarButtons(BottomBarItem selected, bool trellanEnabled,
                                              bool updateAvailable);

class DynamicBottomBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 56;

  explicit DynamicBottomBar(std::vector<ChangeNotifier*> providers, QWidget* parent = nullptr);
  ~DynamicBottomBar() override;

  void build();
  const std::vector<BottomBarButton>& buttons() const { return _buttons; }
  // The badges in the order of the buttons; replaced when the bar counts as changed.
  const std::vector<ActiveBadgeWidget*>& badges() const { return _badges; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void engageListeners();
  void _stateChanged();
  void _providerChanged();

  std::vector<ChangeSubscription> _listeningTo;
  ChangeSubscription _stateListener;
  bool _listenersEngaged = false;
  BottomBarItem _lastItem = BottomBarItem::none;
  std::vector<BottomBarButton> _buttons;
  std::vector<ActiveBadgeWidget*> _badges;
  QString _signature;
  QHBoxLayout* _row;
};

}  // namespace mervo
