/*
 * Holds the one installed hook for the process: setInstance shares in its ownership, while
 * instance lends a plain pointer that is null until then.
 */
#include "ui/theme/platform_icons_hook.h"

namespace mervo {
namespace {

std::shared_ptr<PlatformIconsHook>& platformIconsHookInstalled() {
  static std::shared_ptr<PlatformIconsHook> hook;
  return hook;
}

}  // namespace

PlatformIconsHook* PlatformIconsHook::instance() {
  return platformIconsHookInstalled().get();
}

void PlatformIconsHook::setInstance(std::shared_ptr<PlatformIconsHook> hook) {
  platformIconsHookInstalled() = std::move(hook);
}

}  // namespace mervo
