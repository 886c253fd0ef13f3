// The module's authentication gate: it shows its screen only while a module token is held,
// restores the stored token at start, and offers the login (once at a time) when there is none.
#pragma once

#include "functions/change_notifier.h"
#include "ui/kernel/frame_scheduler.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace mervo::trellan {

inline const QString kTrellanLoginRoute = QStringLiteral("TrellanLoginScreen");

class TrellanAuthGatePresenter : public Presenter {
  Q_OBJECT

 public:
  // `view`: the gate widget, whose life bounds the prompt's callback.
  TrellanAuthGatePresenter(std::function<void()> onCancel, QWidget* view);
  ~TrellanAuthGatePresenter() override;

  // Subscribes to the login state and starts the start-up check.
  void start();

  bool checking() const { return _checking; }
  bool prompting() const { return _prompting; }
  // Whether the gate shows its screen (else the progress indicator).
  bool showsChild() const;

  void _maybePromptLogin();
  void _onAuthChanged();

 private:
  static QCoro::Task<> _restoreAndCheck(QPointer<TrellanAuthGatePresenter> self);
  static QCoro::Task<> promptLogin(QPointer<TrellanAuthGatePresenter> self);

  std::function<void()> _onCancel;
  QPointer<QWidget> _view;
  bool _checking = true;
  bool _prompting = false;
  ChangeSubscription _listener;
};

}  // namespace mervo::trellan
