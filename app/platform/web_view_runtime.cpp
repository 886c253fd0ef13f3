#include "platform/web_view_runtime.h"

namespace mervo {

namespace {
std::optional<bool>& forced() {
  static std::optional<bool> value;
  return value;
}

// Web views are built on Qt WebEngine: present exactly when the build found it.
constexpr bool kWebEnginePresent =
#if __has_include(<QtWebEngineCore/qtwebenginecoreglobal.h>)
    true;
#else
    false;
#endif
}  // namespace

QCoro::Task<bool> isWebViewRuntimeAvailable() {
  co_return forced().value_or(kWebEnginePresent);
}

void setWebViewRuntimeAvailableForTests(std::optional<bool> available) {
  forced() = available;
}

}  // namespace mervo
