/*
 * Forwards TCP connections to a port on the same host and can cut them on demand. One thread
 * accepts; each accepted connection becomes a link of two sockets and two pump threads, one per
 * direction. The links are shared under the mutex between the accept loop, drop and stop. Sockets
 * are shut down first to end the threads that block on them, and closed after those threads are
 * joined, so that a descriptor number is not reused under a running pump.
 */
#include "connection_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mervo::backend {

namespace {

// `host` has to be a numeric IPv4 text, since inet_pton resolves no names.
sockaddr_in address(const std::string& host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  return addr;
}

// The port the socket is bound to on this side, or 0 when it cannot be read.
int localPort(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

// Small gRPC frames are passed on at once instead of being held back to fill a packet.
void noDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

ConnectionRelay::~ConnectionRelay() {
  stop();
}

bool ConnectionRelay::start(const std::string& host, int listenPort, int targetPort) {
  _host = host;
  _targetPort = targetPort;
  _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_listener < 0) return false;
  const int one = 1;
  ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = address(host, listenPort);
  if (::bind(_listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(_listener, 64) != 0) {
    ::close(_listener);
    // Marks the relay as not listening, so stop skips the listener.
    _listener = -1;
    return false;
  }
  // With `listenPort` 0 the system picks the port at bind, so it is read back from the socket.
  _port = localPort(_listener);
  _acceptor = std::thread([this] { acceptLoop(); });
  return true;
}

// The order matters: once the acceptor is joined no new link can appear, so the drop reaches all
// of them and the joins below can end. A second call finds nothing left to do.
void ConnectionRelay::stop() {
  if (_listener >= 0) {
    ::shutdown(_listener, SHUT_RDWR);
    if (_acceptor.joinable()) _acceptor.join();
    ::close(_listener);
    _listener = -1;
  }
  drop();
  std::vector<std::unique_ptr<Link>> links;
  {
    std::lock_guard lock(_mutex);
    links.swap(_links);
  }
  for (auto& link : links) {
    if (link->up.joinable()) link->up.join();
    if (link->down.joinable()) link->down.join();
    ::close(link->client);
    ::close(link->server);
  }
}

// Only shuts the sockets down; the link stays listed until the accept loop or stop joins its
// threads. A link that ended by itself but is still listed counts as cut too.
int ConnectionRelay::drop(const std::string& serverPeer) {
  std::lock_guard lock(_mutex);
  int cut = 0;
  for (auto& link : _links) {
    const std::string peer = "ipv4:" + _host + ":" + std::to_string(link->serverLocalPort);
    if (!serverPeer.empty() && serverPeer != peer) continue;
    // Both sides at once: the client sees its connection reset under the call.
    ::shutdown(link->client, SHUT_RDWR);
    ::shutdown(link->server, SHUT_RDWR);
    ++cut;
  }
  return cut;
}

void ConnectionRelay::acceptLoop() {
  while (true) {
    const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;  // shut down
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = address(_host, _targetPort);
    // When the server cannot be reached, this client alone is closed and the loop goes on.
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    noDelay(client);
    noDelay(server);
    auto link = std::make_unique<Link>();
    link->client = client;
    link->server = server;
    link->serverLocalPort = localPort(server);
    link->up = std::thread(pump, client, server);
    link->down = std::thread(pump, server, client);
    std::lock_guard lock(_mutex);
    // Links that have ended go now, so that a long run does not collect threads.
    std::erase_if(_links, [](std::unique_ptr<Link>& old) {
      char probe;
      // A peek of 0 means the peer has closed and nothing is left to read; an open, idle socket
      // gives -1. Peeking leaves waiting bytes for the pump. Both sides must have ended, as
      // joining a live pump would block the accept loop.
      const bool ended = ::recv(old->client, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0 &&
                         ::recv(old->server, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
      if (!ended) return false;
      old->up.join();
      old->down.join();
      ::close(old->client);
      ::close(old->server);
      return true;
    });
    _links.push_back(std::move(link));
  }
}

void ConnectionRelay::pump(int from, int to) {
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    ssize_t sent = 0;
    while (sent < got) {
      // May take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed peer into
      // an error instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(to, buffer + sent, std::size_t(got - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::shutdown(from, SHUT_RDWR);
        return;
      }
      sent += n;
    }
  }
  // The other direction ends too once its side is closed.
  ::shutdown(to, SHUT_RDWR);
}

}  // namespace mervo::backend
