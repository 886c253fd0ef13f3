// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost, made
// at run time so that no key is ever committed.
#pragma once

#include <string>

namespace mervo::backend {

struct TestCertificates {
  std::string caCertificatePem;  // what clients trust
  std::string serverCertificatePem;
  std::string serverKeyPem;
};

// Throws std::runtime_error when OpenSSL fails.
TestCertificates generateTestCertificates();

}  // namespace mervo::backend
