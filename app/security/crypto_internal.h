// Helpers shared by the cipher holders; not for use outside security/ and the key modules.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace mervo::crypto_internal {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

inline const unsigned char* bytes(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}
inline unsigned char* bytes(QByteArray& data) {
  return reinterpret_cast<unsigned char*>(data.data());
}

// For the body of a worker job: frees OpenSSL's state of the pool thread when the job ends.
// Pool threads outlive the job and may still run when OpenSSL cleans up at exit, which would
// strand that state (an error queue, a random generator).
struct WorkerThreadStateGuard {
  WorkerThreadStateGuard() = default;
  WorkerThreadStateGuard(const WorkerThreadStateGuard&) = delete;
  WorkerThreadStateGuard& operator=(const WorkerThreadStateGuard&) = delete;
  ~WorkerThreadStateGuard() { OPENSSL_thread_stop(); }
};

}  // namespace mervo::crypto_internal
