/*
 * Routes calls made on one named method channel to coroutine callbacks. The constructor registers
 * the channel, and a call on it goes through handleCall, which finds the callback by method name
 * and starts it. The channel's own answer is an empty QVariant whether or not a callback was
 * found, and it does not carry the callback's result. A callback has to be registered before the
 * calls meant for it, since an unmatched call is logged and dropped.
 */
#include "platform/platform_native_channel.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "functions/package_info.h"
#include "platform/method_channel.h"

namespace mervo {
namespace {

const Logger platformNativeChannelLogger(QStringLiteral("PlatformNativeChannel"));

}  // namespace

PlatformNativeChannel& PlatformNativeChannel::nativeChannel() {
  static PlatformNativeChannel channel;
  return channel;
}

PlatformNativeChannel::PlatformNativeChannel()
    : _name(packageNameOrUnknown() + QStringLiteral(".platformChannel")) {
  platformNativeChannelLogger.info(QStringLiteral("PlatformChannel = ") + _name);
  // The handler captures a bare this, which stays valid because the one instance is the static in
  // nativeChannel.
  MethodChannelRegistry::instance().registerChannel(
      _name, [this](const QString& method, const QVariant& arguments) -> std::optional<QVariant> {
        handleCall(method, arguments);
        return QVariant();
      });
}

void PlatformNativeChannel::registerMethod(const QString& method, Callback callback) {
  // Registering a name again replaces its earlier callback.
  _callbacks.insert(method, std::move(callback));
}

void PlatformNativeChannel::handleCall(const QString& method, const QVariant& arguments) {
  // The arguments may hold what the caller sent; only their kind is logged.
  platformNativeChannelLogger.info(
      QStringLiteral("_nativeMethodCallHandler: -> ") + method + QStringLiteral(" with ") +
      QString::fromLatin1(arguments.typeName() ? arguments.typeName() : "null"));
  const auto it = _callbacks.constFind(method);
  if (it == _callbacks.constEnd()) {
    platformNativeChannelLogger.severe(QStringLiteral("_nativeMethodCallHandler: unknown call ") +
                                       method);
    return;
  }
  runDetached((*it)(method, arguments), QStringLiteral("_nativeMethodCallHandler"));
}

}  // namespace mervo
