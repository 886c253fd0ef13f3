/*
 * Supplies the factory that opens call windows. The one in the shared slot is used if set, by a
 * test or an earlier call; otherwise the platform's is fetched from the media module.
 */
#include "platform/call_window.h"

#include "platform/media_module.h"

namespace mervo {

namespace {
std::shared_ptr<CallWindowFactory>& installedFactory() {
  static std::shared_ptr<CallWindowFactory> factory;
  return factory;
}
}  // namespace

bool platformHasCallWindows() {
#ifdef MERVO_HAVE_WEBENGINE
  return true;
#else
  return false;
#endif
}

std::shared_ptr<CallWindowFactory> createPlatformCallWindowFactory() {
  if (!platformHasCallWindows()) return nullptr;
  const MediaModule* module = mediaModule();
  if (!module || !module->callWindowFactory) return nullptr;
  return module->callWindowFactory();
}

std::shared_ptr<CallWindowFactory> callWindowFactory() {
  auto& factory = installedFactory();
  // Null is not remembered as an answer: the next call tries the platform again.
  if (!factory) factory = createPlatformCallWindowFactory();
  return factory;
}

void setCallWindowFactoryForTests(std::shared_ptr<CallWindowFactory> factory) {
  installedFactory() = std::move(factory);
}

}  // namespace mervo
