#include "controller/engine_ports.h"

namespace mervo {
namespace {
EnginePorts& installed() {
  static EnginePorts ports;
  return ports;
}
}  // namespace

void setEnginePorts(EnginePorts ports) {
  installed() = std::move(ports);
}

const EnginePorts& enginePorts() {
  return installed();
}

}  // namespace mervo
