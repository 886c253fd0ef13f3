/*
 * Keeps one process-wide table of handlers by channel name; registering a name again replaces its
 * handler, and a call to an unknown channel gives an empty optional, as "not implemented" does.
 */
#include "platform/method_channel.h"

namespace mervo {

MethodChannelRegistry& MethodChannelRegistry::instance() {
  static MethodChannelRegistry registry;
  return registry;
}

void MethodChannelRegistry::registerChannel(const QString& channel, Handler handler) {
  _handlers.insert(channel, std::move(handler));
}

std::optional<QVariant> MethodChannelRegistry::invoke(const QString& channel, const QString& method,
                                                      const QVariant& arguments) const {
  const auto it = _handlers.constFind(channel);
  if (it == _handlers.constEnd()) return std::nullopt;
  return (*it)(method, arguments);
}

}  // namespace mervo
