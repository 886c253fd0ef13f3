// Whole-file cipher runs with reading, the cipher and writing overlapped: a reader thread fills
// large blocks, the cipher turns them over in a second thread, and the calling thread writes them,
// so that a file goes through at the speed of the slowest of the three rather than their sum.
#pragma once

#include <QString>

#include <openssl/evp.h>

class QFileDevice;

namespace mervo::crypto_internal {

// Feeds all of `source` through `ctx` (initialised, padding on) into `target` and finishes the
// cipher. Both devices are open; neither is touched by more than one thread at a time. Throws
// CryptoError with the failing step's reason; the output written so far is then incomplete.
void pipeFileThroughCipher(EVP_CIPHER_CTX* ctx, bool encrypt, QFileDevice& source,
                           const QString& sourcePath, QFileDevice& target,
                           const QString& targetPath);

}  // namespace mervo::crypto_internal
