// The reference of the start figure: a bare Qt widgets program that paints one window and
// reports the end of that frame on the steady clock, which its parent shares.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef MERVO_BARE_WITH_APP
#include "functions/async.h"
#endif

namespace {
// The thread's time on the CPU since the spawn, as the start's child prints it.
void printThreadCpu(const char* at) {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  std::printf("THREAD_CPU_MS %.3f %s\n", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, at);
}

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF5, 0xF5, 0xF5));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Hello"));
    if (_painted) return;
    _painted = true;
    QTimer::singleShot(0, [] {
      printThreadCpu("frame");
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("FIRST_FRAME_NS %lld\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(stdout);
      std::_Exit(0);
    });
  }

 private:
  bool _painted = false;
};
}  // namespace

int main(int argc, char** argv) {
  printThreadCpu("main");
#ifdef MERVO_BARE_WITH_APP
  // Referred to, not called: the library loads as the program loads it.
  static QThreadPool& (*volatile const library)() = &mervo::workerPool;
  (void)library;
#endif
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Window window;
  window.resize(1200, 800);
  window.show();
  return QApplication::exec();
}
