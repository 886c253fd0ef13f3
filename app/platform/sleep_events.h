// The operating system's sleep and wake broadcasts, as the statuses "sleep", "wake_up" and
// "terminate_app".
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace mervo {

class SleepEventSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~SleepEventSource() override = default;

 Q_SIGNALS:
  void statusReceived(const QString& status);
};

// The source of this platform; on a platform without one it never reports.
std::unique_ptr<SleepEventSource> createPlatformSleepEventSource();

}  // namespace mervo
