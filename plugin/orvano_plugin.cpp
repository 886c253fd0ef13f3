/*
 * Connects the C entry point to the channel "orvano". Registration creates the plug-in and
 * installs a handler that forwards each call to HandleCall, which builds the version text from a
 * probe of the running system. Outside Windows the probe answers false each time.
 */
#include "orvano_plugin.h"

#include "platform/method_channel.h"
#include "platform_version.h"

#ifdef _WIN32
#include "windows_version_win.h"
#endif

#include <memory>

namespace orvano {
namespace {

bool windowsAtLeast([[maybe_unused]] unsigned major, [[maybe_unused]] unsigned minor) {
#ifdef _WIN32
  return windowsVersionAtLeast(major, minor);
#else
  return false;  // no Windows version: the answer is "Windows " alone
#endif
}

}  // namespace

OrvanoPlugin::~OrvanoPlugin() = default;

void OrvanoPlugin::Register(mervo::MethodChannelRegistry* registrar) {
  // The handler holds a copy of this pointer, so the plug-in lives as long as the handler, beyond
  // the end of this method.
  auto plugin = std::make_shared<OrvanoPlugin>();
  registrar->registerChannel(QStringLiteral("orvano"),
                             [plugin](const QString& method, const QVariant& arguments) {
                               return plugin->HandleCall(method, arguments);
                             });
}

std::optional<QVariant> OrvanoPlugin::HandleCall(const QString& method, const QVariant&) const {
  // Byte for byte: another case or a trailing blank is another method.
  if (method.toUtf8() != QByteArrayLiteral("getPlatformVersion")) return std::nullopt;
  return QVariant(QString::fromStdString(platformVersionText(windowsAtLeast)));
}

}  // namespace orvano

extern "C" void OrvanoPluginCApiRegisterWithRegistrar(mervo::MethodChannelRegistry* registrar) {
  orvano::OrvanoPlugin::Register(registrar);
}
