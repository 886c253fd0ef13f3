/*
 * Serves a few fixed help, update and support pages over HTTPS on the loopback address. start()
 * prepares the TLS context and the listening socket, then hands both to one thread that runs
 * serve(), which takes connections one after the other and asks helpPageFor() for each valid GET.
 * stop() raises a flag that the thread checks between connections, joins it, and only then
 * releases what the thread was using. A running server has to be stopped before it is started
 * again.
 */
#include "help_pages.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace mervo::backend {

namespace {

// Inserts both arguments unescaped, the title twice, so they must already be valid HTML text.
std::string pageHtml(const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n";
}

// compare() clamps the range to the text's length, so a text shorter than the prefix is simply
// unequal and nothing is thrown.
bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

// A path that matches no branch keeps the defaults of HelpPage, which is the 404 answer.
HelpPage helpPageFor(const std::string& path) {
  HelpPage page;
  const std::string html = "text/html; charset=utf-8";
  // The query form is tested with its question mark, so "/support?x=1" matches while "/supporter"
  // stays a 404.
  if (path == "/support" || startsWith(path, "/support?")) {
    page = {200, html,
            pageHtml("Mervo support",
                     "This local backend stands in for the maker's FAQ and "
                     "customer support.")};
  } else if (startsWith(path, "/help/remotePath/")) {
    page = {200, "text/markdown; charset=utf-8",
            "# Mervo help\n\nThis text comes from the local backend, which stands in for the "
            "maker's help pages.\n"};
  } else if (startsWith(path, "/help/manual/")) {
    page = {200, html,
            pageHtml("Mervo manual",
                     "This local backend stands in for the maker's online "
                     "manual.")};
  } else if (startsWith(path, "/help/update/")) {
    // Build 0 is older than every build: a local run is never offered an update.
    page = {200, "application/json",
            "{\"version\":\"0.0.0\",\"build\":0,\"description\":\"\",\"updateDate\":\"2020-01-"
            "01T00:00:00.000Z\"}\n"};
  }
  return page;
}

HelpPageServer::~HelpPageServer() {
  stop();
}

bool HelpPageServer::start(int port, const TestCertificates& certificates) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) return false;
  // Stored before anything else can fail, so that stop() frees the context on the error paths
  // below.
  _context = context;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  const auto load = [&](const std::string& pem, bool key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                  &BIO_free);
    if (!bio) return false;
    if (key) {
      EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
      // The context takes its own reference to the key, as it does to the certificate below, so
      // the local one is released whether or not the call succeeds.
      const bool ok = pkey && SSL_CTX_use_PrivateKey(context, pkey) == 1;
      EVP_PKEY_free(pkey);
      return ok;
    }
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    const bool ok = cert && SSL_CTX_use_certificate(context, cert) == 1;
    X509_free(cert);
    return ok;
  };
  // The certificate goes first: OpenSSL compares a key with the certificate already loaded, so a
  // pair that does not belong together fails here and not at the first handshake.
  if (!load(certificates.serverCertificatePem, false) || !load(certificates.serverKeyPem, true)) {
    stop();
    return false;
  }
  _listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (_listener < 0) {
    stop();
    return false;
  }
  const int yes = 1;
  ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(_listener, 16) != 0 ||
      ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    stop();
    return false;
  }
  // getsockname() has filled in the bound address, so this is the real port even when 0 was asked
  // for.
  _port = ntohs(address.sin_port);
  // An earlier stop() leaves the flag set, and the new thread would end at once if it were not
  // cleared first.
  _stopping = false;
  _thread = std::thread([this] { serve(); });
  return true;
}

void HelpPageServer::stop() {
  _stopping = true;
  // The join comes before the clean-up because serve() uses the listener and the context until it
  // returns. Each step also accepts a server that never started or is already stopped, which
  // start() and the destructor rely on.
  if (_thread.joinable()) _thread.join();
  if (_listener >= 0) ::close(_listener);
  _listener = -1;
  SSL_CTX_free(static_cast<SSL_CTX*>(_context));
  _context = nullptr;
}

void HelpPageServer::serve() {
  // A client that hangs up mid-answer must not end the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  auto* context = static_cast<SSL_CTX*>(_context);
  while (!_stopping) {
    pollfd waiting{_listener, POLLIN, 0};
    // A short wait, so that stop() is seen soon.
    if (::poll(&waiting, 1, 200) <= 0) continue;
    const int client = ::accept(_listener, nullptr, nullptr);
    if (client < 0) continue;
    // One request per connection, answered before the next is taken: a stuck client is cut
    // off by the time-outs.
    timeval timeout{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        // The size is checked before each read, so a request can pass the limit by less than one
        // buffer. If the client closes or times out, whatever has arrived is still examined.
        const int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read <= 0) break;
        request.append(buffer, size_t(read));
      }
      const size_t firstSpace = request.find(' ');
      const size_t secondSpace =
          firstSpace == std::string::npos ? firstSpace : request.find(' ', firstSpace + 1);
      HelpPage page;
      const bool get = startsWith(request, "GET ");
      if (!get) page = {405, page.contentType, "only GET\n"};
      if (get && secondSpace != std::string::npos) {
        // For "GET /support HTTP/1.1" the spaces are at 3 and 12, so substr(4, 8) yields
        // "/support". A GET without a second space keeps the 404 page.
        page = helpPageFor(request.substr(firstSpace + 1, secondSpace - firstSpace - 1));
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(page.status) +
                                 (page.status == 200 ? " OK" : " Error") +
                                 "\r\nContent-Type: " + page.contentType +
                                 "\r\nContent-Length: " + std::to_string(page.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + page.body;
      SSL_write(ssl, answer.data(), int(answer.size()));
      SSL_shutdown(ssl);
    }
    // SSL_set_fd() leaves the socket with the caller, so freeing the session does not close it and
    // close() has to follow.
    SSL_free(ssl);
    ::close(client);
    // OpenSSL's error queue belongs to the thread, so entries of a failed handshake would
    // otherwise stay there for later connections.
    ERR_clear_error();
  }
}

}  // namespace mervo::backend
