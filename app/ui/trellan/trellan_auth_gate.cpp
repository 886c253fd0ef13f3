/*
 * Switches one area between a progress indicator and a screen built on demand. The presenter
 * decides which is due and signals rebuilt, and draw() carries that out.
 */
#include "ui/trellan/trellan_auth_gate.h"

#include "ui/shared/circular_progress.h"
#include "ui/trellan/trellan_auth_gate_presenter.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace mervo::trellan {

TrellanAuthGate::TrellanAuthGate(ChildBuilder child, std::function<void()> onCancel,
                                 QWidget* parent)
    : QWidget(parent),
      _presenter(new TrellanAuthGatePresenter(std::move(onCancel), this)),
      _builder(std::move(child)) {
  setObjectName(QStringLiteral("trellanAuthGate"));
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);
  _progress = new QWidget(this);
  _progress->setObjectName(QStringLiteral("gateProgress"));
  auto* column = new QVBoxLayout(_progress);
  column->addWidget(new CircularProgress(36, 4, _progress), 0, Qt::AlignCenter);
  _stack->addWidget(_progress);
  connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
  draw();
  // Started last, so the connection and the first picture are in place before the presenter can
  // report a change.
  _presenter->start();
}

bool TrellanAuthGate::showsChild() const {
  return _child && _stack->currentWidget() == _child;
}

void TrellanAuthGate::draw() {
  if (_presenter->showsChild()) {
    // The builder runs once; if it returns null the indicator stays and the next draw tries again.
    // A screen deleted elsewhere clears the pointer and is built anew.
    if (!_child && _builder) {
      _child = _builder();
      if (_child) _stack->addWidget(_child);
    }
    if (_child) _stack->setCurrentWidget(_child);
    return;
  }
  // The screen stays behind the indicator, so a sign-in brings back the same tab as it was.
  _stack->setCurrentWidget(_progress);
}

}  // namespace mervo::trellan
