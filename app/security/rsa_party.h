// The RSA side of a party to a key exchange: a contact (public key only) or the own account
// (its key pair). The contact model implements it; the key forms reach a party only through it.
#pragma once

#include "security/rsa_crypto.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace mervo {

class RsaParty {
 public:
  virtual ~RsaParty() = default;

  // The party's RSA holder, or null when it has none. Never raises.
  virtual std::shared_ptr<RsaCrypto> rsaCrypto() = 0;
  // RSA-OAEP to the party's public key (the own key pair for the own account); nullopt when
  // the party has no RSA key. Errors of the RSA operation raise CryptoError.
  virtual std::optional<QByteArray> encryptAsym(const QByteArray& bytes) = 0;
  // RSA-OAEP with the own account's private key; nullopt when there is no usable key pair.
  // Errors of the RSA operation raise CryptoError. Only called on the own account.
  virtual std::optional<QByteArray> decryptAsym(const QByteArray& bytes) = 0;
};

}  // namespace mervo
