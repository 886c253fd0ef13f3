// ThreadSanitizer builds only: the main thread's delivery of posted events and queued calls,
// which Qt takes from their queue under the lock that the posting thread held (see
// test_main_tsan.cpp).

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

extern "C" void mervoTsanEventDelivered(void* event, bool queuedCall);

namespace {

class TsanDeliveryFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    mervoTsanEventDelivered(event, event->type() == QEvent::MetaCall);
    return false;
  }
};

// Also for an application object that a test makes anew.
void installTsanDeliveryFilter() {
  auto* application = QCoreApplication::instance();
  application->installEventFilter(new TsanDeliveryFilter(application));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installTsanDeliveryFilter)
