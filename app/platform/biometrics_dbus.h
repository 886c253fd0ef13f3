// Fingerprints through fprintd on the system bus. Declared without D-Bus types, as the rest of
// the library does not see the D-Bus module.
#pragma once

#include "platform/biometrics.h"

#include <QString>

#include <chrono>
#include <memory>

namespace mervo {

// Over the system bus at this address (empty: the usual one). Without fprintd or a reader the
// device counts as not supported and a check as not passed, as before; so does a verification
// without a result within the bound. A reader that fails is a MervoError.
std::shared_ptr<BiometricAuthentication> createFprintdBiometricAuthentication(
    const QString& systemAddress = {},
    std::chrono::milliseconds verifyBound = std::chrono::seconds(60));

}  // namespace mervo
