/*
 * Keeps the one PlatformIconsHook of the process in a function-local shared pointer; instance()
 * answers null until setInstance has stored one.
 */
#include "application/platform_icons_hook.h"

namespace mervo {
namespace {

std::shared_ptr<PlatformIconsHook>& installed() {
  static std::shared_ptr<PlatformIconsHook> hook;
  return hook;
}

}  // namespace

PlatformIconsHook* PlatformIconsHook::instance() {
  return installed().get();
}

void PlatformIconsHook::setInstance(std::shared_ptr<PlatformIconsHook> hook) {
  installed() = std::move(hook);
}

}  // namespace mervo
