// The application's own method channel, named after the package with ".platformChannel": native
// code calls a method by name and the registered callback runs on the event loop.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mervo {

class PlatformNativeChannel {
 public:
  using Callback = std::function<QCoro::Task<>(QString method, QVariant arguments)>;

  // Created on first use; registers the channel with the method-channel registry.
  static PlatformNativeChannel& nativeChannel();

  QString name() const { return _name; }
  void registerMethod(const QString& method, Callback callback);

 private:
  PlatformNativeChannel();
  void handleCall(const QString& method, const QVariant& arguments);

  QString _name;
  QHash<QString, Callback> _callbacks;
};

}  // namespace mervo
