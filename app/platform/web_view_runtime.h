// Whether the runtime that web views need is installed.
#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

QCoro::Task<bool> isWebViewRuntimeAvailable();
// Forces the answer (nullopt: the platform decides); for tests.
void setWebViewRuntimeAvailableForTests(std::optional<bool> available);

}  // namespace mervo
