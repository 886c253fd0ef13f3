// The maker's web pages as a local run needs them: the help topics (the online help text, the
// manual, the update check) and the support page, over HTTPS with the backend's server
// certificate, so that the client's help, update and support addresses answer.
#pragma once

#include "test_certificates.h"

#include <atomic>
#include <string>
#include <thread>

namespace mervo::backend {

// What the page server answers to a request line's path: the status, the content type and the
// body. Paths: "/help/<topic>/..." (topics "remotePath", "manual", "update") and "/support".
struct HelpPage {
  int status = 404;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body = "not found\n";
};
HelpPage helpPageFor(const std::string& path);

class HelpPageServer {
 public:
  HelpPageServer() = default;
  HelpPageServer(const HelpPageServer&) = delete;
  HelpPageServer& operator=(const HelpPageServer&) = delete;
  ~HelpPageServer();

  // Listens on 127.0.0.1:`port` (0 picks a free one); false when the port or the certificate
  // cannot be used.
  bool start(int port, const TestCertificates& certificates);
  void stop();
  int port() const { return _port; }

 private:
  void serve();

  int _listener = -1;
  int _port = 0;
  void* _context = nullptr;  // SSL_CTX
  std::atomic<bool> _stopping{false};
  std::thread _thread;
};

}  // namespace mervo::backend
