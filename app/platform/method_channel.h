// Named method channels between the application and native plug-ins.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace mervo {

class MethodChannelRegistry {
 public:
  // Answers a method call; an empty optional means "not implemented".
  using Handler =
      std::function<std::optional<QVariant>(const QString& method, const QVariant& arguments)>;

  static MethodChannelRegistry& instance();

  void registerChannel(const QString& channel, Handler handler);
  bool hasChannel(const QString& channel) const { return _handlers.contains(channel); }
  QStringList channels() const { return _handlers.keys(); }
  std::optional<QVariant> invoke(const QString& channel, const QString& method,
                                 const QVariant& arguments = {}) const;

 private:
  QHash<QString, Handler> _handlers;
};

}  // namespace mervo
