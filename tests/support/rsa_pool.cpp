/*
 * Hands out RSA pairs built from private keys in a data file, one key per line. installRsaPool()
 * picks this process's range of keys and shares one RsaPool between takePooledRsaPair() and the
 * source given to setRsaPairSourceForTests(), so both routes advance the same cursor. When no keys
 * can be read, nothing is installed.
 */
#include "support/rsa_pool.h"

#include "support/test_paths.h"

#include "model/key.h"
#include "security/rsa_crypto.h"

#include <QFile>

#include <memory>
#include <mutex>
#include <vector>

namespace mervo::test {
namespace {

class RsaPool {
 public:
  // The bound is taken from _keys, not from the moved-from parameter, which relies on _keys being
  // declared before _end.
  RsaPool(std::vector<QByteArray> keys, std::size_t next, std::size_t end)
      : _keys(std::move(keys)), _next(next), _end(std::min(end, _keys.size())) {}

  std::optional<RsaPairText> take() {
    const std::lock_guard lock(_mutex);
    while (_next < _end) {
      const QByteArray& privateKey = _keys[_next++];
      const auto parsed = RsaCrypto::parsePrivateKeyFromBytes(privateKey);
      // The cursor has already moved on, so a key that does not parse is skipped for good.
      if (!parsed) continue;
      const auto publicKey = RsaCrypto::encodeOnePublicKeyToXml(
          RsaPublicKey(parsed->modulus(), parsed->publicExponent()));
      if (!publicKey) continue;
      return RsaPairText{privateKey, publicKey->toLatin1()};
    }
    return std::nullopt;
  }

 private:
  std::mutex _mutex;
  const std::vector<QByteArray> _keys;
  std::size_t _next;
  const std::size_t _end;
};

std::vector<QByteArray> readPool() {
  std::vector<QByteArray> keys;
  QFile file(testDataDir() + QStringLiteral("/rsa_pool.txt"));
  if (!file.open(QIODevice::ReadOnly)) return keys;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.isEmpty()) keys.push_back(line);
  }
  return keys;
}

std::shared_ptr<RsaPool>& installedPool() {
  static std::shared_ptr<RsaPool> pool;
  return pool;
}

}  // namespace

bool takePooledRsaPair(RsaCrypto& crypto) {
  if (crypto.privateKey() || crypto.publicKey()) return false;
  if (const std::shared_ptr<RsaPool> pool = installedPool()) {
    if (const std::optional<RsaPairText> pair = pool->take()) {
      auto privateKey = RsaCrypto::parsePrivateKeyFromBytes(pair->privateKey);
      auto publicKey = RsaCrypto::parsePublicKeyFromXml(QString::fromLatin1(pair->publicKey));
      // Both halves must parse before either is set, so crypto never ends up with half a pair from
      // the pool; otherwise a new pair is generated.
      if (privateKey && publicKey) {
        crypto.setPrivateKey(std::move(privateKey));
        crypto.setPublicKey(std::move(publicKey));
        return true;
      }
    }
  }
  return crypto.generateNewKeyPair();
}

void installRsaPool() {
  std::vector<QByteArray> keys = readPool();
  if (keys.empty()) return;
  std::size_t next = 0, end = keys.size();
  bool numbered = false;
  const int slice = qEnvironmentVariableIntValue(kRsaPoolSliceVariable, &numbered);
  if (numbered && slice >= 0) {
    const std::size_t slices = keys.size() / kRsaPoolSliceSize;
    // Slice numbers wrap around: 40 keys make 10 slices, so slice 12 becomes slice 2 and covers
    // indexes 8 to 11.
    next = (std::size_t(slice) % slices) * kRsaPoolSliceSize;
    end = next + kRsaPoolSliceSize;
  }
  auto pool = std::make_shared<RsaPool>(std::move(keys), next, end);
  installedPool() = pool;
  setRsaPairSourceForTests([pool] { return pool->take(); });
}

}  // namespace mervo::test
