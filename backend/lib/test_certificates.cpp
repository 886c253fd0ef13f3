/*
 * Builds a two-level chain in memory with OpenSSL: a self-signed CA, then a server certificate
 * signed with the CA's key. Both take the same path: newCertificate fills the fields, addExtension
 * appends the extensions, and X509_sign comes last because the signature covers them all. The CA
 * must be finished first, since the server certificate copies its name and key identifier. The
 * CA's key is not part of the result and is freed on return, so nothing more can be issued under
 * that CA.
 */
#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace mervo::backend {

namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// Callers compare first, since OpenSSL signals success in different ways: 1, a non-null pointer,
// or a signature length above 0 from X509_sign.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

// P-256 keys: quick to make, and every TLS stack takes them.
KeyPtr newKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void setName(X509_NAME* name, const char* commonName) {
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Mervo local backend"),
                                   -1, -1, 0) == 1,
        "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0) == 1,
        "subject");
}

// The context lets value texts refer to certificates: "hash" digests cert's public key, "keyid"
// copies the issuer's subject key identifier. So the key must be set first, and the issuer must
// already carry its identifier.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  check(extension != nullptr, "extension");
  check(X509_add_ext(cert, extension.get(), -1) == 1, "extension");
}

CertPtr newCertificate(EVP_PKEY* key, const char* commonName, X509* issuer) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means X.509 v3, which extensions need.
  check(X509_set_version(cert.get(), 2) == 1, "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;  // positive
  std::unique_ptr<BIGNUM, Deleter<BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
  // Writes into the certificate's own serial number; the returned pointer is not ours to free.
  check(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())), "serial");
  // An hour back for clocks that lag; long enough for any test run or local session.
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 90L * 24 * 3600) != nullptr, "validity");
  check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  setName(X509_get_subject_name(cert.get()), commonName);
  // Without an issuer the certificate names itself, so the subject must be set before this.
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer ? issuer : cert.get())) == 1,
        "issuer");
  return cert;
}

std::string pemOf(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
  char* data = nullptr;
  // The data stays in the BIO and has no terminating zero, so it is copied by length.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string pemOf(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the key is written unencrypted.
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

TestCertificates generateTestCertificates() {
  KeyPtr caKey = newKey();
  CertPtr ca = newCertificate(caKey.get(), "Mervo local test CA", nullptr);
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

  KeyPtr serverKey = newKey();
  CertPtr server = newCertificate(serverKey.get(), "localhost", ca.get());
  addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Clients check the host they dialled against these names; an IP address needs an entry of its
  // own kind.
  addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

  return TestCertificates{pemOf(ca.get()), pemOf(server.get()), pemOf(serverKey.get())};
}

}  // namespace mervo::backend
