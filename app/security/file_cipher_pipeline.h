// Whole-file cipher runs with reading, the cipher and writing overlapped, so that a file goes
// through at the speed of the slowest step rather than their sum. CBC encryption is one chain: a
// reader thread fills large blocks, one thread encrypts them in place and the calling thread
// writes them in order. Decryption needs only the cipher block before each block: workers each
// take the next block, read it, decrypt it in place and write it at its own offset, and more
// workers join in when the cipher is slower than the reads and writes.
#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace mervo::crypto_internal {

// Feeds all of `source` through AES-256-CBC with PKCS#7 padding under `key` and `iv` (32 and 16
// bytes) into `target`. Both devices are open. Decryption reads and writes them at positions of
// its own from several threads, so both must be files, not pipes. `durable`: the caller forces
// `target` to the disk when this returns, so its write-back starts while it is written. Throws
// CryptoError with the failing step's reason; the output written so far is then incomplete.
// `allCipherThreadsAtOnce`: decryption starts every worker it may use at once, instead of when the
// cipher falls behind (for the tests).
void pipeFileThroughCipher(bool encrypt, bool durable, const QByteArray& key, const QByteArray& iv,
                           QFileDevice& source, const QString& sourcePath, QFileDevice& target,
                           const QString& targetPath, bool allCipherThreadsAtOnce = false);

}  // namespace mervo::crypto_internal
