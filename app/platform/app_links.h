// The links the operating system opens with the application (its registered URL scheme). This
// platform has no such hand-over yet; the layer's source is where one delivers them.
#pragma once

#include <QObject>
#include <QString>

namespace mervo {

class AppLinks : public QObject {
  Q_OBJECT

 public:
  static AppLinks& instance();

  // Hands a link to the application, as the operating system's hand-over does.
  void deliver(const QString& link) { Q_EMIT linkReceived(link); }

 Q_SIGNALS:
  void linkReceived(const QString& link);
};

}  // namespace mervo
