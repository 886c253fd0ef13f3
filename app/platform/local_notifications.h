// The platform's local-notification service. The desktop client sets it up at start and hands
// it the response callback; announcements themselves go through the in-app toast and the tray.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mervo {

struct LocalNotificationSettings {
  QString appName;
  QString appUserModelId;
  QString activatorGuid;
};

// What the user did with a shown notification.
struct LocalNotificationResponse {
  bool selectedAction = false;  // one of its action buttons rather than the notification
  QString payload;
};

class LocalNotificationService {
 public:
  using ResponseCallback = std::function<void(LocalNotificationResponse)>;
  virtual ~LocalNotificationService() = default;
  // A failure of the platform is thrown to the caller.
  virtual QCoro::Task<> initialize(LocalNotificationSettings settings,
                                   ResponseCallback onResponse) = 0;

  // The Qt/Linux service unless another one was set (nullptr restores it).
  static LocalNotificationService& instance();
  static void setInstance(std::shared_ptr<LocalNotificationService> service);
};

}  // namespace mervo
