#include "platform/sleep_events.h"

#ifndef _WIN32
#include "platform/sleep_events_dbus.h"
#endif

#ifdef _WIN32
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>
#endif

namespace mervo {

namespace {

#ifdef _WIN32
// The power broadcast and the end of the session reach every top-level window of the process.
class WindowsSleepEventSource : public SleepEventSource, public QAbstractNativeEventFilter {
 public:
  WindowsSleepEventSource() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~WindowsSleepEventSource() override {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_POWERBROADCAST) {
      if (msg->wParam == PBT_APMSUSPEND) Q_EMIT statusReceived(QStringLiteral("sleep"));
      // Sent on every resume; the user-triggered one follows it.
      if (msg->wParam == PBT_APMRESUMEAUTOMATIC) Q_EMIT statusReceived(QStringLiteral("wake_up"));
    } else if (msg->message == WM_ENDSESSION && msg->wParam) {
      Q_EMIT statusReceived(QStringLiteral("terminate_app"));
    }
    return false;
  }
};
#endif

}  // namespace

std::unique_ptr<SleepEventSource> createPlatformSleepEventSource() {
#ifdef _WIN32
  return std::make_unique<WindowsSleepEventSource>();
#else
  return createDBusSleepEventSource();
#endif
}

}  // namespace mervo
