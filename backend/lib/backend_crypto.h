// The backend's own checks of what clients compute: bcrypt texts through libxcrypt, RSA keys and
// signatures through OpenSSL, written from the formats and not through the client's code, so
// that a fault both ends shared would not pass.
#pragma once

#include <optional>
#include <string>

namespace mervo::backend {

// The bcrypt text of `phrase` under a setting "$2a$" or "$2b$", two cost digits, "$" and 22 salt
// characters (more characters after them are ignored), in the setting's scheme; none for any
// other setting.
std::optional<std::string> bcryptTextOf(const std::string& phrase, const std::string& setting);

// The RSAKeyValue XML's public key as its modulus and exponent, big-endian bytes; none when the
// text is no such key.
struct RsaPublicNumbers {
  std::string modulus;
  std::string exponent;
};
std::optional<RsaPublicNumbers> rsaPublicNumbersOf(const std::string& keyXml);

// Whether `signatureBase64` is the PKCS#1 v1.5 SHA-256 signature of `data` under the
// RSAKeyValue XML `keyXml`.
bool rsaSignatureVerifies(const std::string& keyXml, const std::string& data,
                          const std::string& signatureBase64);

}  // namespace mervo::backend
