#include "controller/engine_ports.h"

namespace mervo {
namespace {
EnginePorts& enginePortsInstalled() {
  static EnginePorts ports;
  return ports;
}
}  // namespace

void setEnginePorts(EnginePorts ports) {
  enginePortsInstalled() = std::move(ports);
}

const EnginePorts& enginePorts() {
  return enginePortsInstalled();
}

}  // namespace mervo
