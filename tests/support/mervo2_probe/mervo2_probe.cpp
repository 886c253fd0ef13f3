// The host's start (the same code as mervo2) with commands on standard input, for the tests that
// watch a running program. Its own lines on standard output start with "probe: ".
//
// Commands, one a line: "start" (only with MERVO2_PROBE_WAIT=1, which holds the application's
// entry until then), "state", "hide" (the main window, and another one takes the focus),
// "stubborn" (shows a window that refuses to close), "minimize", "quit" (the tray's Quit),
// "close" (the main window, as its close button does), "geometry" (the main window's frame and
// its screen's available area) and "destroy" (the main window). Each link the application
// receives is written as "probe: link <link>".
#include "application/orvano_main.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "host_main.h"
#include "ui/root/main_window.h"
#include "ui/shared/tray_service.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A window that refuses to close, as the main window does once it only hides on close.
class StubbornWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

QPointer<mervo::MainWindow> g_window;
std::function<void()> g_start;
std::string g_input;

void say(const QString& line) {
  std::printf("probe: %s\n", qPrintable(line));
  std::fflush(stdout);
}

QString flag(bool value) {
  return value ? QStringLiteral("1") : QStringLiteral("0");
}

void reportCreated(mervo::MainWindow* window) {
  const QRect geometry = window->geometry();
  const double ratio = window->devicePixelRatioF();
  say(QStringLiteral("created visible=%1 title=%2 x=%3 y=%4 width=%5 height=%6 device=%7x%8")
          .arg(flag(window->isVisible()), window->windowTitle())
          .arg(geometry.x())
          .arg(geometry.y())
          .arg(geometry.width())
          .arg(geometry.height())
          .arg(std::lround(geometry.width() * ratio))
          .arg(std::lround(geometry.height() * ratio)));
}

void reportState() {
  if (!g_window) {
    say(QStringLiteral("state window=0"));
    return;
  }
  say(QStringLiteral("state window=1 visible=%1 active=%2 minimized=%3 shown=%4")
          .arg(flag(g_window->isVisible()), flag(g_window->isActiveWindow()),
               flag(g_window->isMinimized()), flag(mervo::windowShown())));
}

void run(const std::string& command) {
  if (command == "start" && g_start) {
    auto start = std::move(g_start);
    g_start = nullptr;
    start();
  } else if (command == "state") {
    reportState();
  } else if (command == "hide" && g_window) {
    // As when the user hides it to the tray and goes on in another window.
    g_window->hide();
    static QWidget* elsewhere = new QWidget();
    elsewhere->show();
    elsewhere->activateWindow();
  } else if (command == "stubborn") {
    static StubbornWindow* stubborn = new StubbornWindow();
    stubborn->show();
  } else if (command == "minimize" && g_window) {
    g_window->showMinimized();
  } else if (command == "quit") {
    mervo::runDetached(mervo::TrayService::instance().onTrayMenuItemClick(QStringLiteral("quit")),
                       QStringLiteral("probe"));
  } else if (command == "close" && g_window) {
    g_window->close();
  } else if (command == "geometry" && g_window) {
    const auto text = [](const QRect& r) {
      return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    const QScreen* screen = g_window->screen();
    say(QStringLiteral("geometry frame=%1 window=%2 available=%3")
            .arg(text(g_window->frameGeometry()), text(g_window->geometry()),
                 text(screen ? screen->availableGeometry() : QRect())));
  } else if (command == "destroy") {
    delete g_window.data();
  }
  say(QStringLiteral("done ") + QString::fromStdString(command));
}

// The application's own line for a link it received (below the console's level).
class LinkLogSink : public mervo::LogSink {
 public:
  void publish(const mervo::LogRecord& record) override {
    static const QString prefix = QStringLiteral("appLinks: uri = ");
    if (record.message.startsWith(prefix))
      say(QStringLiteral("link ") + record.message.mid(prefix.size()));
  }
};

void readCommands(QSocketNotifier* notifier) {
  char buffer[256];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
  if (count <= 0) {
    notifier->setEnabled(false);
    return;
  }
  g_input.append(buffer, static_cast<std::size_t>(count));
  for (std::size_t end; (end = g_input.find('\n')) != std::string::npos;) {
    const std::string line = g_input.substr(0, end);
    g_input.erase(0, end + 1);
    run(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  mervo::Logger::addSink(std::make_shared<LinkLogSink>());
  mervo::HostHooks hooks;
  hooks.beforeStart = [](QApplication& application, std::function<void()> start) {
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier] { readCommands(notifier); });
    if (qEnvironmentVariableIntValue("MERVO2_PROBE_WAIT") == 1) {
      g_start = std::move(start);
      say(QStringLiteral("waiting"));
    } else {
      start();
    }
  };
  hooks.mainWindowCreated = [](mervo::MainWindow* window) {
    g_window = window;
    reportCreated(window);
  };
  return mervo::hostMain(argc, argv, hooks);
}
