// The commands of the headless client driver, run one at a time in the order they arrive.
#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <deque>

namespace mervo::driver {

class Commands {
 public:
  static Commands& instance();

  // The application password: for the password screen, and for a registration.
  void setPassword(QString password) { _password = std::move(password); }
  const QString& password() const { return _password; }
  // A line of input; runs after those before it.
  void enqueue(QString line);
  // Whether the quit command has shut the client down.
  bool hasShutDown() const { return _shutDown; }
  void markShutDown() { _shutDown = true; }

 private:
  static QCoro::Task<> drain();
  static QCoro::Task<QJsonObject> run(QJsonObject command);

  QString _password;
  std::deque<QString> _lines;
  bool _draining = false;
  bool _shutDown = false;
};

}  // namespace mervo::driver
