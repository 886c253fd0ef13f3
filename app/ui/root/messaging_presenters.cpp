/*
 * Connects the messaging managers to the user interface: toasts, tray, sounds and the
 * incoming-call prompt. The presenters look up the root navigator on each call instead of keeping
 * it, so they can be installed before it exists. Work that returns a task is started detached,
 * because the interfaces called here are mostly synchronous. installMessagingPresenters hands the
 * objects to their managers.
 */
#include "ui/root/messaging_presenters.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "middleware/broadcastlist_manager.h"
#include "ui/broadcast/broadcast_screens.h"
#include "ui/calls/incoming_call_widget.h"
#include "ui/kernel/clock_animation.h"
#include "ui/kernel/snack_bar.h"
#include "ui/media/media_player_functions.h"
#include "ui/messages/widget_functions.h"
#include "ui/root/orvano.h"
#include "ui/shared/bottom_bar_state.h"
#include "ui/shared/tray_service.h"
#include "ui/widgets/navigator.h"

#include <QMouseEvent>

namespace mervo {
namespace {

using namespace std::chrono_literals;

constexpr auto kToastDuration = 4s;

// A click on the toast runs its tap action once.
class TapFilter : public QObject {
 public:
  TapFilter(QObject* parent, std::function<void()> onTap)
      : QObject(parent), _onTap(std::move(onTap)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && _onTap) {
      // Emptied before the call, so a second release finds nothing to run, even one that arrives
      // during the action. The event is still passed on to the toast.
      auto onTap = std::exchange(_onTap, nullptr);
      onTap();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> _onTap;
};

}  // namespace

bool RootNotificationPresenter::hasScreenContext() const {
  return Navigator::root() != nullptr;
}

void RootNotificationPresenter::showToast(const QString& title, const QString& text,
                                          std::function<void()> onTap) {
  Navigator* navigator = Navigator::root();
  QWidget* anchor = navigator ? navigator->currentWidget() : nullptr;
  SnackBar* toast = SnackBar::show(anchor, title + QLatin1Char('\n') + text, kToastDuration);
  // The toast owns the filter, so both go together. If no toast could be shown, the tap action is
  // dropped.
  if (toast) toast->installEventFilter(new TapFilter(toast, std::move(onTap)));
}

void RootNotificationPresenter::blinkTray() {
  runDetached(TrayService::instance().setTrayIcon(true, false), QStringLiteral("blinkTray"));
}

void RootNotificationPresenter::playAudioAsset(const QString& asset) {
  runDetached(media_player_functions::playAudioAsset(asset), QStringLiteral("playAudioAsset"));
}

// There is nothing to clear here, so the task completes at once.
QCoro::Task<> RootNotificationPresenter::clearPlatformNotifications() {
  co_return;
}

bool RootIncomingCallPrompt::hasContext() const {
  return Navigator::root() != nullptr;
}

namespace {
constexpr std::chrono::milliseconds kIncomingCallFade{100};
}  // namespace

void RootIncomingCallPrompt::show(std::shared_ptr<Contact> contact, std::function<void()> accept,
                                  std::function<void()> decline) {
  Navigator* navigator = Navigator::root();
  // Without a navigator the prompt is skipped and neither accept nor decline is called; hasContext
  // tells beforehand.
  if (!navigator) return;
  // The manager's actions close the prompt (popToHome) before they act.
  RouteBuilder builder = [contact, accept = std::move(accept),
                          decline = std::move(decline)](const QVariant&) {
    // The builder keeps its own copies of the contact and actions, since it may run after show has
    // returned.
    return fadeIn(new IncomingCallWidget(contact, accept, decline), kIncomingCallFade);
  };
  // The route refuses back, so the call has to be answered or declined, or closed by code. Nothing
  // waits for the route's result, as the widget reports through its two actions.
  runDetached(navigator->push(kIncomingCallRoute, std::move(builder),
                              RouteOptions{RouteKind::dialog, /*refusesBack=*/true}),
              QStringLiteral("incomingCall"));
}

// Closes every route above the home page, not just the call prompt.
void RootIncomingCallPrompt::popToHome() {
  if (Navigator* navigator = Navigator::root()) navigator->popUntil(kRouteHome);
}

void RootIncomingCallPrompt::playAudioAsset(const QString& asset) {
  runDetached(media_player_functions::playAudioAsset(asset), QStringLiteral("playAudioAsset"));
}

void RootIncomingCallPrompt::stopAudioPlayer() {
  runDetached(media_player_functions::stopAudioPlayer(), QStringLiteral("stopAudioPlayer"));
}

void installMessagingPresenters() {
  NotificationManager::instance().setPresenter(std::make_shared<RootNotificationPresenter>());
  VoipCallManager::instance().setPrompt(std::make_shared<RootIncomingCallPrompt>());
  BroadcastlistManager::instance().setScreens(std::make_shared<BroadcastSheets>());
  // A jump to a message from another tab shows the chats first.
  widget_functions::setChatsTabSelector(
      [] { BottomBarState::instance().setSelectedBottomBarItem(BottomBarItem::chats); });
}

}  // namespace mervo
