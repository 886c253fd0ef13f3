// The native plug-ins' registration: each row is a registrar name and a registration function
// that receives the method channels.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace mervo {

class MethodChannelRegistry;

class PluginRegistry {
 public:
  using Registration = std::function<void(MethodChannelRegistry& channels)>;

  explicit PluginRegistry(MethodChannelRegistry& channels) : _channels(channels) {}

  // Calls the registration with the channels and records the name.
  void registerPlugin(const QString& registrarName, const Registration& registration);
  // The registrar names in the order they were registered.
  const QStringList& registrarNames() const { return _names; }

 private:
  MethodChannelRegistry& _channels;
  QStringList _names;
};

// The 27 rows in their fixed order, the own plug-in "OrvanoPluginCApi" second and
// "LocationPlugin" sixteenth. The platform layers choose their Qt/Linux or Windows
// implementation through their own factories; a row does not replace them.
void registerAllPlugins(PluginRegistry& registry);

}  // namespace mervo
