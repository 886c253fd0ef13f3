#include "state/state_services.h"

namespace mervo {

namespace {
StateServices*& installed() {
  static StateServices* services = nullptr;
  return services;
}
}  // namespace

StateServices& StateServices::instance() {
  static StateServices defaults;
  return installed() ? *installed() : defaults;
}

void StateServices::setInstance(StateServices* services) {
  installed() = services;
}

}  // namespace mervo
