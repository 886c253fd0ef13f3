// Accounts and contacts with real keys for the identity tests.
#pragma once

#include "model/account.h"
#include "security/rsa_crypto.h"
#include "security/x25519.h"
#include "support/test_paths.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace mervo::test {

// If generation fails, the test is marked as failed and the pair holds empty bytes, so the caller
// goes on without a crash. The private key comes first in the pair.
inline OVKeyPair newRsaPair() {
  RsaCrypto rsa;
  EXPECT_TRUE(rsa.generateNewKeyPair());
  return OVKeyPair(OVKey(OVKeyType::rsa, rsa.privateKeyBytes().value_or(QByteArray())),
                   OVKey(OVKeyType::rsa, rsa.publicKeyBytes().value_or(QByteArray())));
}

inline OVKeyPair newEccPair() {
  const X25519KeyPair pair = x25519GenerateKeyPair();
  return OVKeyPair(OVKey(OVKeyType::ecc, pair.privateKey), OVKey(OVKeyType::ecc, pair.publicKey));
}

// The fields are a copy, so the caller's stay as they are. An account id passed in is kept, but
// the contact type is overwritten with own in any case.
inline std::shared_ptr<Account> makeAccount(const QString& guid, bool withRsa, bool withEcc,
                                            ContactFields fields = {}) {
  OVKeyPairMap keys;
  if (withRsa) keys.insert(OVKeyType::rsa, newRsaPair());
  if (withEcc) keys.insert(OVKeyType::ecc, newEccPair());
  if (fields.accountId.isEmpty()) fields.accountId = QStringLiteral("OWN00001");
  fields.contactType = ContactType::own;
  return std::make_shared<Account>(guid, std::move(keys), std::move(fields));
}

// The account's public keys as a contact holds them.
inline OVPublicKeyMap publicKeysOf(const Account& account) {
  OVPublicKeyMap keys;
  // Leaves the private halves behind; an account without keys gives an empty map.
  for (const auto& [type, pair] : account.keyPairMap()) keys.insert(type, pair.publicKey());
  return keys;
}

inline Json readModelGolden(const char* name) {
  QFile file(testDataDir() + QStringLiteral("/model/") + QLatin1String(name));
  // ASSERT_TRUE needs a function returning void, so a missing file is recorded here and reading
  // goes on with empty bytes.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return parseJson(file.readAll());
}

}  // namespace mervo::test
