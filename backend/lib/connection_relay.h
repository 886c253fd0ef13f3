// A TCP relay in front of the backend's gRPC server, so that a test can cut the connection
// under a call: every accepted connection is forwarded to the server, one thread per direction.
// Internal to the backend library.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mervo::backend {

class ConnectionRelay {
 public:
  ConnectionRelay() = default;
  ConnectionRelay(const ConnectionRelay&) = delete;
  ConnectionRelay& operator=(const ConnectionRelay&) = delete;
  ~ConnectionRelay();

  // Listens on host:listenPort (0 picks a free port) and forwards to host:targetPort.
  bool start(const std::string& host, int listenPort, int targetPort);
  void stop();
  int port() const { return _port; }

  // Cuts the relayed connection whose server side has the peer text (as a server context gives
  // it, "ipv4:127.0.0.1:PORT"); every connection when empty. Returns how many were cut.
  int drop(const std::string& serverPeer = {});

 private:
  struct Link {
    int client = -1;
    int server = -1;
    int serverLocalPort = 0;  // the server sees the relay from this port
    std::thread up;
    std::thread down;
  };

  void acceptLoop();
  static void pump(int from, int to);

  std::string _host;
  int _targetPort = 0;
  int _port = 0;
  int _listener = -1;
  std::thread _acceptor;
  std::mutex _mutex;  // guards _links
  std::vector<std::unique_ptr<Link>> _links;
};

}  // namespace mervo::backend
