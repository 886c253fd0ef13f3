// RSA pairs made ahead (tests/data/rsa_pool.txt, written by scripts/make-test-rsa-pool) for the
// accounts and devices a test program creates: making one takes a quarter of a second, and the
// suites make hundreds. Within a process no pair is handed out twice; each client process a test
// starts takes a slice of the pool of its own, so the accounts of one test never share a key.
// Once its share has run out, a process generates its pairs again.
#pragma once

#include <QString>

#include <atomic>

namespace mervo {
class RsaCrypto;
}

namespace mervo::test {

inline constexpr int kRsaPoolSliceSize = 4;

// The environment entry naming a client process's slice.
inline const char kRsaPoolSliceVariable[] = "MERVO_TEST_RSA_SLICE";

// Hands this process's share of the pool to the key generation: the slice the environment
// names, else the whole pool.
void installRsaPool();

// Gives `crypto` the next pair of this process's share, where generateNewKeyPair() would make
// one (and makes one once the share has run out); false when it holds a key already.
bool takePooledRsaPair(RsaCrypto& crypto);

// The slice for the next client process this program starts.
inline int nextRsaPoolSlice() {
  static std::atomic<int> next{0};
  return next++;
}

}  // namespace mervo::test
