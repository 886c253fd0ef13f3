// The gate around each module tab: its screen while a module token is held, a progress
// indicator otherwise (with the login page pushed over it).
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace mervo::trellan {

class TrellanAuthGatePresenter;

class TrellanAuthGate : public QWidget {
  Q_OBJECT

 public:
  // The screen is made when the gate first shows it, so it never starts without a token; while
  // the gate waits for a new token it stays hidden. `onCancel` runs when the login is left without
  // a token.
  using ChildBuilder = std::function<QWidget*()>;
  TrellanAuthGate(ChildBuilder child, std::function<void()> onCancel, QWidget* parent = nullptr);

  TrellanAuthGatePresenter* presenter() const { return _presenter; }
  QWidget* child() const { return _child; }
  bool showsChild() const;

 private:
  void draw();

  TrellanAuthGatePresenter* _presenter;
  ChildBuilder _builder;
  QPointer<QWidget> _child;
  QWidget* _progress;
  QStackedLayout* _stack;
};

}  // namespace mervo::trellan
