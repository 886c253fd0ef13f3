// ThreadSanitizer builds only: every event the main thread delivers was taken from its queue
// under the lock that the posting thread held (see test_main_tsan.cpp).

#include <QCoreApplication>
#include <QObject>

extern "C" void mervoTsanEventDelivered();

namespace {

class TsanDeliveryFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent*) override {
    mervoTsanEventDelivered();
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
