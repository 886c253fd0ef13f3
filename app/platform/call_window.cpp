#include "platform/call_window.h"

namespace mervo {

namespace {
std::shared_ptr<CallWindowFactory>& installedFactory() {
  static std::shared_ptr<CallWindowFactory> factory;
  return factory;
}
}  // namespace

#ifndef MERVO_HAVE_WEBENGINE
std::shared_ptr<CallWindowFactory> createPlatformCallWindowFactory() {
  return nullptr;
}
#endif

std::shared_ptr<CallWindowFactory> callWindowFactory() {
  auto& factory = installedFactory();
  if (!factory) factory = createPlatformCallWindowFactory();
  return factory;
}

void setCallWindowFactoryForTests(std::shared_ptr<CallWindowFactory> factory) {
  installedFactory() = std::move(factory);
}

}  // namespace mervo
