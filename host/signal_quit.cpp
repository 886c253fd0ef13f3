#include "signal_quit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int) {
  // Only async-signal-safe work here: wake the event loop through the pipe.
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(g_pipe[1], &byte, 1);
}
}  // namespace

void quitOnTerminationSignals(QCoreApplication& application) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
    char byte;
    [[maybe_unused]] auto read = ::read(g_pipe[0], &byte, 1);
    // Not quit(): that first asks every window to close, and the main window refuses while
    // it only hides on close, so the signal would be ignored.
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
