// The error the cipher holders raise on bad keys, lengths, padding or tags.
#pragma once

#include "functions/errors.h"

namespace mervo {

class CryptoError : public MervoError {
 public:
  using MervoError::MervoError;
};

// Throws a CryptoError with the given context and the text of OpenSSL's pending errors
// (the queue is cleared).
[[noreturn]] void throwOpenSslError(const QString& context);

}  // namespace mervo
