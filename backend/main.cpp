// The local stand-in backend as a program:
//   mervo_backend_server [--port N] [--ca-file PATH] [--snapshot PATH] [--poll-hold-ms N]
//                        [--token-lifetime-s N] [--token-grace-ms N] [--confirmation-code CODE]
//                        [--email-code CODE]
//                        [--control] [--relay-client-control]
// prints "port N" and "ca PATH" (the CA certificate that clients must trust), then
// "confirmation <account GUID> <code>" for each pending account, and serves until SIGINT or
// SIGTERM. With --snapshot it keeps its state, its CA and its server key in that file
// and starts from it, so that a restart on the same port keeps clients working. With --control
// it takes the commands of control_commands.h on its standard input and answers each in a line.
// --relay-client-control (tests only) relays the control messages that clients send instead of
// refusing them, so that a test can try the clients' own checks.
#include "build_settings.h"
#include "control_commands.h"
#include "functions/logger.h"
#include "help_pages.h"
#include "local_backend.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

int usage(const char* program) {
  std::cerr << "usage: " << program
            << " [--port N] [--help-port N] [--ca-file PATH] [--snapshot PATH] [--poll-hold-ms N]"
               " [--token-lifetime-s N] [--token-grace-ms N] [--confirmation-code CODE]"
               " [--email-code CODE]"
               " [--control] [--relay-client-control]\n";
  return 2;
}

// A whole number in [0, max]; none otherwise.
std::optional<long> numberArgument(const char* text, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > max) return std::nullopt;
  return value;
}

// Lines on standard output come from gRPC's threads and the control reader: one at a time.
std::mutex outputMutex;

void printLine(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::cout << line << std::endl;
}

// Runs the commands of standard input until its end or the backend's stop.
class ControlReader {
 public:
  void start(mervo::backend::LocalBackend& backend) {
    _backend = &backend;
    std::thread([this] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard lock(_mutex);
        if (!_backend) return;
        printLine(mervo::backend::runControlCommand(*_backend, line));
      }
    }).detach();  // may block in a read at exit; the process end takes it
  }
  // After this no command reaches the backend.
  void stop() {
    std::lock_guard lock(_mutex);
    _backend = nullptr;
  }

 private:
  std::mutex _mutex;
  mervo::backend::LocalBackend* _backend = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  mervo::backend::BackendOptions options;
  // Clients long-poll for messages: an empty mailbox answers after a while, not at once.
  options.pollHold = std::chrono::seconds(20);
  // The secrets that the client is built with.
  options.clients = {{mervo::build_settings::kClientSecret, mervo::build_settings::kServerSecret}};
  // Nobody reads the program's journal; it only must not grow without end.
  options.journalLimit = 100;
  std::string caFile;
  bool control = false;
  std::optional<int> helpPort;
  constexpr long kDay = 24L * 3600 * 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--control") {
      control = true;
      continue;
    }
    if (argument == "--relay-client-control") {
      options.relayClientControl = true;
      continue;
    }
    if (i + 1 >= argc) return usage(argv[0]);
    const char* value = argv[++i];
    std::optional<long> number;
    if (argument == "--port") {
      if (!(number = numberArgument(value, 65535))) return usage(argv[0]);
      options.port = static_cast<int>(*number);
    } else if (argument == "--help-port") {
      if (!(number = numberArgument(value, 65535))) return usage(argv[0]);
      helpPort = static_cast<int>(*number);
    } else if (argument == "--ca-file") {
      caFile = value;
    } else if (argument == "--confirmation-code") {
      options.confirmationCode = value;  // empty: a random code per account
    } else if (argument == "--email-code") {
      options.emailConfirmationCode = value;  // empty: a random code per account
    } else if (argument == "--snapshot") {
      options.snapshotFile = value;
    } else if (argument == "--poll-hold-ms") {
      if (!(number = numberArgument(value, kDay))) return usage(argv[0]);
      options.pollHold = std::chrono::milliseconds(*number);
    } else if (argument == "--token-lifetime-s") {
      if (!(number = numberArgument(value, kDay)) || *number == 0) return usage(argv[0]);
      options.tokenLifetime = std::chrono::seconds(*number);
    } else if (argument == "--token-grace-ms") {
      if (!(number = numberArgument(value, kDay))) return usage(argv[0]);
      options.tokenGrace = std::chrono::milliseconds(*number);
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

  // A test driving the program reads the codes here, as a user would from a text message.
  options.onConfirmationCode = [](const std::string& accountGuid, const std::string& code) {
    printLine("confirmation " + accountGuid + " " + code);
  };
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
  // The maker's help, update and support pages, which the client's build settings name.
  mervo::backend::HelpPageServer helpPages;
  if (helpPort) {
    if (!helpPages.start(*helpPort, backend.certificates())) {
      std::cerr << "cannot serve the help pages on port " << *helpPort << "\n";
      return 1;
    }
    printLine("help " + std::to_string(helpPages.port()));
  }
  printLine("port " + std::to_string(backend.port()));
  printLine("ca " + caFile);
  // Started after the "ca" line, which tests wait for before they give commands.
  // Never destroyed: its thread may still be blocked in a read when the process ends.
  static ControlReader* const reader = new ControlReader();
  if (control) reader->start(backend);

  int received = 0;
  sigwait(&signals, &received);
  reader->stop();
  helpPages.stop();
  backend.stop();
  // A CA kept in the snapshot stays valid for the next start, and for clients built to trust it.
  if (options.snapshotFile.empty()) {
    std::error_code ignored;
    std::filesystem::remove(caFile, ignored);
  }
  return 0;
}
