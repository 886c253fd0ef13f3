// RSA keys in their XML form, as texts (keys in JSON) and as the legacy stored bytes (one
// character per byte); the first byte picks the reader. A key that reads writes XML that reads
// back to the same key.
#include "fuzz_target.h"

#include "security/crypto_error.h"
#include "security/rsa_crypto.h"

MERVO_FUZZ_TARGET(rsa_key_xml) {
  if (size == 0) return;
  using mervo::RsaCrypto;
  const QByteArray bytes = mervo::fuzz::bytesOf(data + 1, size - 1);
  const QString text = QString::fromUtf8(bytes);
  try {
    switch (data[0] % 4) {
      case 0:
      case 1: {
        const auto key = data[0] % 4 == 0 ? RsaCrypto::parsePublicKeyFromXml(text)
                                          : RsaCrypto::parsePublicKeyFromBytes(bytes);
        if (!key) return;
        const auto xml = RsaCrypto::encodeOnePublicKeyToXml(key);
        MERVO_FUZZ_CHECK(xml && RsaCrypto::parsePublicKeyFromXml(*xml) == key);
        break;
      }
      default: {
        const auto key = data[0] % 4 == 2 ? RsaCrypto::parsePrivateKeyFromXml(text)
                                          : RsaCrypto::parsePrivateKeyFromBytes(bytes);
        if (!key) return;
        RsaCrypto holder;
        holder.setPrivateKey(key);
        const auto xml = holder.encodePrivateKeyToXml();
        MERVO_FUZZ_CHECK(xml && RsaCrypto::parsePrivateKeyFromXml(*xml) == key);
        break;
      }
    }
  } catch (const mervo::CryptoError&) {
  }
}
