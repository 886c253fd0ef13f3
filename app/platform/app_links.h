// The links the operating system opens with the application (its registered URL scheme): given
// on the command line of a start, or handed over by a second start to the running instance.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace mervo {

class AppLinks : public QObject {
  Q_OBJECT

 public:
  static AppLinks& instance();

  // Hands a link to the application. One that arrives before anyone listens (a start's own link,
  // or a hand-over during the start) is kept and emitted once the first listener connects.
  void deliver(const QString& link);

  // The arguments that are links of the invitation links' scheme, in order.
  static QStringList linksIn(const QStringList& arguments);
  static bool isLink(const QString& argument);

 Q_SIGNALS:
  void linkReceived(const QString& link);

 protected:
  void connectNotify(const QMetaMethod& signal) override;

 private:
  bool listened() const;
  void deliverPending();

  QStringList _pending;
};

}  // namespace mervo
