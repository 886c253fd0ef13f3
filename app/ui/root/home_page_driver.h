// Drives the start-up steps the way the home page does, until the home page exists: its set-up
// runs initApp; every notification of the application state asks for the application password
// while the stored accounts need it, then runs initAccount once, finishInit once an account is
// current, and opens the chat the state asks for; when the current account disappears it runs
// initAccount again.
#pragma once

#include "functions/change_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

class HomePageDriver : public QObject {
  Q_OBJECT

 public:
  // The password the user enters on the password screen; none while nobody has entered one.
  using PasswordSource = std::function<std::optional<QString>()>;

  explicit HomePageDriver(PasswordSource passwordSource, QObject* parent = nullptr);
  ~HomePageDriver() override;

  void start();

 Q_SIGNALS:
  void chatOpened(const QString& guid);

 private:
  void onStateChanged();
  static QCoro::Task<> run(QPointer<HomePageDriver> self);
  QCoro::Task<bool> passwordEntered();

  PasswordSource _passwordSource;
  bool _running = false;
  bool _again = false;
  bool _hadAccount = false;
  ChangeSubscription _listenerId;
  QStringList _openedChats;
};

}  // namespace mervo
