/*
 * Connects the tray icon to the main window: clicks show or hide it, the menu shows it or quits,
 * and the icon can blink while it is hidden. setTray() must come before init(), which sets icon,
 * tooltip and menu on the tray present at that time and does not repeat this for a later one. The
 * handlers that await the window are coroutines, started detached from the tray's signals. They
 * share the application-wide visibility flag, which also decides whether blink() goes on.
 */
#include "ui/shared/tray_service.h"

#include "cache/cache_sync_registry.h"
#include "functions/async.h"
#include "functions/clock.h"
#include "functions/logger.h"
#include "platform/desktop_window.h"
#include "platform/system_tray.h"

namespace mervo {

namespace {
const Logger trayServiceLogger("Application");

// The object's address in hexadecimal, used only to tell instances apart in the log.
QString identity(const void* object) {
  return QString::number(reinterpret_cast<quintptr>(object), 16);
}
}  // namespace

TrayService& TrayService::instance() {
  static TrayService service;
  return service;
}

void TrayService::setTray(SystemTray* tray) {
  // Drops all connections from the old tray, so that it no longer triggers anything and setting
  // the same tray twice does not handle each click twice.
  if (_tray) disconnect(_tray, nullptr, this, nullptr);
  _tray = tray;
  if (!tray) return;
  connect(tray, &SystemTray::mouseDown, this,
          [this] { runDetached(onTrayIconMouseDown(), QStringLiteral("onTrayIconMouseDown")); });
  connect(tray, &SystemTray::mouseUp, this, [this] { onTrayIconMouseUp(); });
  connect(tray, &SystemTray::rightMouseDown, this, [this] { onTrayIconRightMouseDown(); });
  connect(tray, &SystemTray::rightMouseUp, this, [this] { onTrayIconRightMouseUp(); });
  connect(tray, &SystemTray::menuItemClicked, this, [this](const QString& key) {
    runDetached(onTrayMenuItemClick(key), QStringLiteral("onTrayMenuItemClick"));
  });
}

QCoro::Task<> TrayService::init(QString applicationName) {
  co_await setTrayIcon();
  if (_tray)
    _tray->setToolTip(applicationName.isEmpty() ? QStringLiteral("mervo") : applicationName);
  co_await setContextMenu();
}

void TrayService::setIcon(bool bw) {
  if (_tray) _tray->setIcon(bw ? kTrayNormalIcon : kTrayAttentionIcon);
}

QCoro::Task<> TrayService::blink(bool bw) {
  // Each step that finds the window hidden waits, inverts and sets the icon again; the first
  // one that finds it visible has set its icon and ends the chain. At the quit sleeps return at
  // once, so the chain ends there too instead of spinning until the process is gone.
  auto& service = instance();
  // Starting from the normal icon, the attention icon comes after 500 ms and the normal one again
  // after 1000 ms.
  while (!isWindowVisible() && !Clock::sleepsEnded()) {
    co_await Clock::instance().sleep(std::chrono::milliseconds(500));
    // Asked again because the sleep may have been cut short by the quit; the icon is then left
    // alone.
    if (Clock::sleepsEnded()) break;
    bw = !bw;
    service.setIcon(bw);
  }
}

QCoro::Task<> TrayService::setTrayIcon(bool blinking, bool bw) {
  setIcon(bw);
  // Detached, so the caller does not wait for the blinking to end. With the window visible the
  // request only sets the icon.
  if (blinking && !isWindowVisible()) runDetached(blink(bw), QStringLiteral("setTrayIcon"));
  co_return;
}

QCoro::Task<> TrayService::setContextMenu() {
  // The keys must match those compared in onTrayMenuItemClick, which ignores any other key.
  if (!_tray) co_return;
  // Fixed English labels: the menu exists before any catalogue is loaded.
  _tray->setContextMenu({
      TrayMenuItem{QStringLiteral("show"), QStringLiteral("Show")},
      TrayMenuItem{QString(), QString(), /*separator=*/true, /*disabled=*/true},
      TrayMenuItem{QStringLiteral("quit"), QStringLiteral("Quit")},
  });
}

QCoro::Task<> TrayService::onTrayIconMouseDown() {
  trayServiceLogger.fine(QStringLiteral("----------==========> onTrayIconMouseDown ") +
                         identity(this));
  DesktopWindow* window = DesktopWindow::instance();
  if (isWindowVisible()) {
    // The flag changes before the window does, so a second click while hide() or show() is still
    // awaited already toggles the other way. It changes even when there is no window object.
    setWindowVisible(false);
    if (window) co_await window->hide();
  } else {
    setWindowVisible(true);
    if (window) {
      co_await window->show();
      co_await window->focus();
    }
  }
}

void TrayService::onTrayIconMouseUp() {
  trayServiceLogger.fine(QStringLiteral("----------==========> onTrayIconMouseUp ") +
                         identity(this));
}

void TrayService::onTrayIconRightMouseDown() {
  trayServiceLogger.fine(QStringLiteral("----------==========> onTrayIconRightMouseDown ") +
                         identity(this));
  if (_tray) _tray->popUpContextMenu();
}

void TrayService::onTrayIconRightMouseUp() {
  trayServiceLogger.fine(QStringLiteral("----------==========> onTrayIconRightMouseUp ") +
                         identity(this));
}

// The key is taken by value, since the signal's argument may be gone once the coroutine has
// suspended.
QCoro::Task<> TrayService::onTrayMenuItemClick(QString key) {
  DesktopWindow* window = DesktopWindow::instance();
  if (key == QLatin1String("show")) {
    trayServiceLogger.info(QStringLiteral("onTrayMenuItemClick: Show requested"));
    setWindowVisible(true);
    if (window) {
      co_await window->show();
      co_await window->focus();
    }
  } else if (key == QLatin1String("quit")) {
    trayServiceLogger.info(QStringLiteral("onTrayMenuItemClick: Quit requested"));
    co_await quit();
  }
}

bool TrayService::canShowHiddenWindow() const {
  // The guarded pointer turns null when the tray is destroyed, so the answer is then false.
  return _tray && _tray->isAvailable();
}

QCoro::Task<> TrayService::quit() {
  DesktopWindow* window = DesktopWindow::instance();
  setWindowVisible(false);
  // The caches write dirty objects a few seconds late; without this those changes are lost.
  co_await CacheSyncRegistry::instance().syncAllBeforeExit();
  // Close prevention stays on until the sync has returned, and the exit comes last because nothing
  // after it can be relied on to run.
  if (window) co_await window->setPreventClose(false);
  exitApplication(0);
}

}  // namespace mervo
