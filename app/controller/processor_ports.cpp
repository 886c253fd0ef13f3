/*
 * Keeps the one process-wide set of processor ports, empty until setProcessorPorts moves a new set
 * in.
 */
#include "controller/processor_ports.h"

namespace mervo {
namespace {

ProcessorPorts& ports() {
  static ProcessorPorts instance;
  return instance;
}

}  // namespace

void setProcessorPorts(ProcessorPorts value) {
  ports() = std::move(value);
}
const ProcessorPorts& processorPorts() {
  return ports();
}

}  // namespace mervo
