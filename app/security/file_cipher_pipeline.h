// Whole-file cipher runs with reading, the cipher and writing overlapped: a reader thread fills
// large blocks, the cipher turns them over in place, and the calling thread writes them in order,
// so that a file goes through at the speed of the slowest stage rather than their sum. CBC
// encryption is one chain and runs in one thread; decryption needs only the cipher block before
// each block, so more threads join in to decrypt blocks side by side when the cipher is behind.
#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace mervo::crypto_internal {

// Feeds all of `source` through AES-256-CBC with PKCS#7 padding under `key` and `iv` (32 and 16
// bytes) into `target`. Both devices are open; neither is touched by more than one thread at a
// time. `durable`: the caller forces `target` to the disk when this returns, so its write-back
// starts while it is written. Throws CryptoError with the failing step's reason; the output
// written so far is then incomplete. `allCipherThreadsAtOnce`: decryption starts every thread it
// may use at once, instead of when the cipher falls behind (for the tests of their hand-over).
void pipeFileThroughCipher(bool encrypt, bool durable, const QByteArray& key, const QByteArray& iv,
                           QFileDevice& source, const QString& sourcePath, QFileDevice& target,
                           const QString& targetPath, bool allCipherThreadsAtOnce = false);

}  // namespace mervo::crypto_internal
