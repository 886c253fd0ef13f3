// The client's own native plug-in: the channel "orvano" answers "getPlatformVersion".
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace mervo {
class MethodChannelRegistry;
}

#if defined(_WIN32)
#define ORVANO_PLUGIN_EXPORT __declspec(dllexport)
#else
#define ORVANO_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// The library's only export: registers OrvanoPlugin with the registrar.
extern "C" ORVANO_PLUGIN_EXPORT void OrvanoPluginCApiRegisterWithRegistrar(
    mervo::MethodChannelRegistry* registrar);

namespace orvano {

class OrvanoPlugin {
 public:
  virtual ~OrvanoPlugin();

  // Opens the channel "orvano"; the registrar keeps the plug-in from then on.
  static void Register(mervo::MethodChannelRegistry* registrar);

  // "getPlatformVersion" (exactly, arguments ignored) answers the version text; any other
  // method gets the not-implemented answer (none).
  std::optional<QVariant> HandleCall(const QString& method, const QVariant& arguments) const;
};

}  // namespace orvano
