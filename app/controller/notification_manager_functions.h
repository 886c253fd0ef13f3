// The start-up of the local-notification service and the handling of a tapped notification:
// "pushTapped" opens the chat of the notification shortly after the tap.
#pragma once

#include "platform/local_notifications.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace mervo::notification_manager_functions {

// The wait between a tap and the opening of its chat.
constexpr std::chrono::milliseconds kTapDelay{500};

// Sets up the platform service, routes taps of the in-app toasts here and registers
// "pushTapped" on the application's own method channel. A platform failure goes to the caller.
QCoro::Task<> initializeLocalNotifications();

// Acts only on "pushTapped" with a text under "chatGuid".
QCoro::Task<> processNotificationResponse(QString method, QVariant arguments);

QCoro::Task<> didReceiveNotificationResponse(LocalNotificationResponse response);

}  // namespace mervo::notification_manager_functions
