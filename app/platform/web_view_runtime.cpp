#include "platform/web_view_runtime.h"

#include "platform/call_window.h"

namespace mervo {

namespace {
std::optional<bool>& forced() {
  static std::optional<bool> value;
  return value;
}
}  // namespace

QCoro::Task<bool> isWebViewRuntimeAvailable() {
  // Web views are built on Qt WebEngine: present exactly when this build has its window.
  static const bool present = createPlatformCallWindowFactory() != nullptr;
  co_return forced().value_or(present);
}

void setWebViewRuntimeAvailableForTests(std::optional<bool> available) {
  forced() = available;
}

}  // namespace mervo
