// The local stand-in backend as a program:
//   mervo_backend_server [--port N] [--ca-file PATH]
// prints "port N" and "ca PATH" (the CA certificate that clients must trust) and serves until
// SIGINT or SIGTERM.
#include "build_settings.h"
#include "functions/logger.h"
#include "local_backend.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

int usage(const char* program) {
  std::cerr << "usage: " << program << " [--port N] [--ca-file PATH]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string caFile;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || value < 0 || value > 65535) return usage(argv[0]);
      port = static_cast<int>(value);
    } else if (argument == "--ca-file" && i + 1 < argc) {
      caFile = argv[++i];
    } else {
      return usage(argv[0]);
    }
  }
  if (caFile.empty()) {
    caFile = (std::filesystem::temp_directory_path() /
              ("mervo-backend-" + std::to_string(::getpid()) + "-ca.pem"))
                 .string();
  }

  mervo::Logger::addSink(std::make_shared<mervo::ConsoleLogSink>());

  // Signals are taken by sigwait below, not by a handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  mervo::backend::BackendOptions options;
  options.port = port;
  // The clients built from this tree present the build's secret and check the answer.
  options.clients = {{mervo::build_settings::kClientSecret, mervo::build_settings::kServerSecret}};
  // Clients long-poll for messages: an empty mailbox answers after a while, not at once.
  options.pollHold = std::chrono::seconds(20);
  mervo::backend::LocalBackend backend(options);
  if (!backend.start()) return 1;

  {
    std::ofstream out(caFile, std::ios::binary | std::ios::trunc);
    out << backend.caCertificatePem();
    if (!out) {
      std::cerr << "cannot write " << caFile << "\n";
      return 1;
    }
  }
  std::cout << "port " << backend.port() << "\n"
            << "ca " << caFile << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  backend.stop();
  std::error_code ignored;
  std::filesystem::remove(caFile, ignored);
  return 0;
}
