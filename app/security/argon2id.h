// Argon2id (RFC 9106, version 0x13) over libsodium's BLAKE2b. Our own core because the stored
// derivation uses salts shorter than the 8 bytes libargon2 insists on, and empty inputs.
#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace mervo {

struct Argon2Parameters {
  quint32 iterations = 3;     // t
  quint32 memoryKiB = 19000;  // m; the memory used is 4p * floor(m / 4p) blocks of 1 KiB
  quint32 parallelism = 4;    // p
  quint32 tagLength = 32;     // T, 4 bytes or more
  QByteArray secret;          // K
  QByteArray associatedData;  // X
};

// The tag; nothing when a parameter is out of range (t < 1, p < 1, m < 8p, T < 4) or the
// memory cannot be had. Synchronous and CPU-heavy: run it in a worker.
std::optional<QByteArray> argon2id(const QByteArray& password, const QByteArray& salt,
                                   const Argon2Parameters& parameters = {});

// The block compression's implementations; each gives the same tags.
enum class Argon2Kernel { portable, avx2 };
// Those this processor runs, the fastest first (the one the derivation above uses).
std::vector<Argon2Kernel> argon2Kernels();
// The derivation with the given compression; nothing also when the processor lacks it.
std::optional<QByteArray> argon2id(const QByteArray& password, const QByteArray& salt,
                                   const Argon2Parameters& parameters, Argon2Kernel kernel);

}  // namespace mervo
