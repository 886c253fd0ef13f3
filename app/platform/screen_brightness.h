// The screen brightness: the system's, and the application's own override of it.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace mervo {

class ScreenBrightness {
 public:
  virtual ~ScreenBrightness() = default;
  // Values in 0..1; failures are thrown (MervoError).
  virtual QCoro::Task<double> systemBrightness() = 0;
  virtual QCoro::Task<double> applicationBrightness() = 0;
  virtual QCoro::Task<> setApplicationBrightness(double brightness) = 0;
  // Gives the brightness back to the system.
  virtual QCoro::Task<> resetApplicationBrightness() = 0;

  static ScreenBrightness& instance();
  static void setInstanceForTests(std::shared_ptr<ScreenBrightness> brightness);
};

}  // namespace mervo
