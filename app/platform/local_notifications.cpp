/*
 * Keeps the process-wide notification service and lets another take its place. instance() prefers
 * the one given to setInstance() and otherwise returns a static that merely stores what
 * initialize() receives.
 */
#include "platform/local_notifications.h"

namespace mervo {
namespace {

// Keeps the settings and the callback; this platform shows no notification through it.
class QtLocalNotifications final : public LocalNotificationService {
 public:
  // Finishes without suspending; a second call replaces the settings and callback of the first.
  QCoro::Task<> initialize(LocalNotificationSettings settings,
                           ResponseCallback onResponse) override {
    _settings = std::move(settings);
    _onResponse = std::move(onResponse);
    co_return;
  }

 private:
  LocalNotificationSettings _settings;
  ResponseCallback _onResponse;
};

std::shared_ptr<LocalNotificationService>& installedNotificationService() {
  static std::shared_ptr<LocalNotificationService> service;
  return service;
}

}  // namespace

LocalNotificationService& LocalNotificationService::instance() {
  static QtLocalNotifications platform;
  if (const auto& service = installedNotificationService()) return *service;
  return platform;
}

// The slot shares ownership, so replacing a service may destroy it: do not keep a reference from
// instance() across this call.
void LocalNotificationService::setInstance(std::shared_ptr<LocalNotificationService> service) {
  installedNotificationService() = std::move(service);
}

}  // namespace mervo
