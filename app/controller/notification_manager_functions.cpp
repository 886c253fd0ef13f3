/*
 * Starts the local-notification service and brings taps from three sources to one place. Platform
 * notifications, in-app toasts and calls on the native channel all end in
 * processNotificationResponse, which checks the argument, waits and opens the chat. The first two
 * are started detached, since their callbacks cannot wait for a coroutine.
 */
#include "controller/notification_manager_functions.h"

#include "controller/notification_manager.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "functions/package_info.h"
#include "model/account.h"
#include "model/identity_services.h"
#include "platform/platform_native_channel.h"
#include "state/application_state.h"

#include <QVariantMap>

namespace mervo::notification_manager_functions {
namespace {

const Logger notificationManagerFunctionsLogger(QStringLiteral("NotificationManagerFunctions"));

const QString kPushTapped = QStringLiteral("pushTapped");

QVariantMap chatGuidArguments(const QString& chatGuid) {
  return QVariantMap{{QStringLiteral("chatGuid"), chatGuid}};
}

}  // namespace

QCoro::Task<> initializeLocalNotifications() {
  const std::optional<PackageInfo>& package = currentPackageInfo();
  const QString appName = package ? package->appName : QString();
  LocalNotificationSettings settings;
  settings.appName = QStringLiteral("Mervo");
  settings.appUserModelId = QStringLiteral("net.mervo.") + appName;
  settings.activatorGuid = ovNewGuid(GuidType::none);
  // Awaited before the two registrations below: if it throws, neither the toast handler nor the
  // channel method is installed.
  co_await LocalNotificationService::instance().initialize(
      settings, [](LocalNotificationResponse response) {
        runDetached(didReceiveNotificationResponse(std::move(response)),
                    QStringLiteral("didReceiveNotificationResponse"));
      });
  NotificationManager::instance().setTapHandler([](QString chatGuid) {
    runDetached(processNotificationResponse(kPushTapped, chatGuidArguments(chatGuid)),
                QStringLiteral("processNotificationResponse"));
  });
  PlatformNativeChannel::nativeChannel().registerMethod(kPushTapped, processNotificationResponse);
}

// Arguments that are no map give an empty one, so they end in the same warning as a missing
// "chatGuid".
QCoro::Task<> processNotificationResponse(QString method, QVariant arguments) {
  if (method != kPushTapped) co_return;
  const QVariant value = arguments.toMap().value(QStringLiteral("chatGuid"));
  // The type must match exactly; a number is refused although QVariant could turn it into text.
  if (value.typeId() != QMetaType::QString) {
    notificationManagerFunctionsLogger.warning(
        QStringLiteral("processNotificationResponse: Caught ") +
        (value.isValid() ? QStringLiteral("chatGuid is not a text")
                         : QStringLiteral("no chatGuid")));
    co_return;
  }
  const QString chatGuid = value.toString();
  co_await Clock::instance().sleep(kTapDelay);
  // Asked after the wait, because the account may have gone during it.
  if (!currentAccount()) co_return;
  co_await ApplicationState::instance().gotoChatWithContactGuid(chatGuid);
}

// Handles only a tap on the notification itself, not on one of its actions. From a payload "a1/b2"
// the chat GUID "a1" is taken; one without a slash is ignored.
QCoro::Task<> didReceiveNotificationResponse(LocalNotificationResponse response) {
  if (response.selectedAction) co_return;
  const qsizetype slash = response.payload.indexOf(u'/');
  if (slash < 0) co_return;
  co_await processNotificationResponse(kPushTapped,
                                       chatGuidArguments(response.payload.left(slash)));
}

}  // namespace mervo::notification_manager_functions
