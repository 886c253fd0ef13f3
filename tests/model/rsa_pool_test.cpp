/*
 * Tests the pool of ready made RSA keys that the tests use in place of slow key generation. After
 * installRsaPool, generateNewKeyPairMap hands out the keys in the order of the pool file, and
 * makes new pairs once they are used up. An environment variable, set before the install, limits a
 * process to one slice of the pool.
 */
#include "model/key.h"

#include "security/rsa_crypto.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"
#include "support/test_paths.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace mervo::rsa_pool_test {
namespace {

QList<QByteArray> poolLines() {
  QFile file(test::testDataDir() + QStringLiteral("/rsa_pool.txt"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = file.readAll().split('\n');
  // Splitting leaves an empty piece after a final newline, which would otherwise count as a key.
  lines.removeAll(QByteArray());
  return lines;
}

OVKeyPair nextRsaPair() {
  const auto map = test::runTask(generateNewKeyPairMap(), std::chrono::seconds(60));
  EXPECT_TRUE(map);
  // Without a result the expectation has already failed, and an empty pair avoids reading through
  // a null map.
  return map ? *map->find(OVKeyType::rsa) : OVKeyPair();
}

// The pair decrypts what its public key encrypts.
bool works(const OVKeyPair& pair) {
  RsaCrypto crypto;
  crypto.setPublicKey(RsaCrypto::parsePublicKeyFromBytes(pair.publicKey().data()));
  crypto.setPrivateKey(RsaCrypto::parsePrivateKeyFromBytes(pair.privateKey().data()));
  const auto sealed = crypto.encrypt("pool");
  return sealed && crypto.decrypt(*sealed) == QByteArray("pool");
}

class RsaPoolTest : public ::testing::Test {
 protected:
  // The installed pool outlives a test. The variable is removed first, so that the new install
  // covers the whole pool again.
  void TearDown() override {
    qunsetenv(test::kRsaPoolSliceVariable);
    test::installRsaPool();
  }
};

TEST_F(RsaPoolTest, EveryPairOfThePoolWorksOnceThenPairsAreMadeAgain) {
  const QList<QByteArray> lines = poolLines();
  ASSERT_GE(lines.size(), 64);
  test::installRsaPool();
  QSet<QByteArray> seen;
  for (const QByteArray& line : lines) {
    const OVKeyPair pair = nextRsaPair();
    EXPECT_EQ(pair.privateKey().data(), line);
    EXPECT_TRUE(works(pair));
    seen.insert(pair.publicKey().data());
  }
  // A set drops duplicates, so equal sizes mean that no key was handed out twice.
  EXPECT_EQ(seen.size(), lines.size());
  const OVKeyPair made = nextRsaPair();
  EXPECT_FALSE(lines.contains(made.privateKey().data()));
  EXPECT_TRUE(works(made));
}

TEST_F(RsaPoolTest, AClientProcessTakesOnlyItsSlice) {
  const QList<QByteArray> lines = poolLines();
  const qsizetype slices = lines.size() / test::kRsaPoolSliceSize;
  // Slice numbers past the pool's count start over.
  qputenv(test::kRsaPoolSliceVariable, QByteArray::number(slices + 1));
  test::installRsaPool();
  for (int i = 0; i < test::kRsaPoolSliceSize; ++i) {
    // With 4 slices, for example, number 5 wraps to slice 1, counted from 0, which starts at line
    // kRsaPoolSliceSize. This needs a pool of at least two slices.
    EXPECT_EQ(nextRsaPair().privateKey().data(), lines[test::kRsaPoolSliceSize + i]);
  }
  EXPECT_FALSE(lines.contains(nextRsaPair().privateKey().data()));
}

}  // namespace
}  // namespace mervo::rsa_pool_test
