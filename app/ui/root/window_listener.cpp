#include "ui/root/window_listener.h"

#include "cache/cache_sync_registry.h"
#include "functions/logger.h"
#include "platform/desktop_window.h"
#include "state/application_state.h"
#include "ui/root/window_geometry.h"
#include "ui/shared/tray_service.h"

namespace mervo {

namespace {
const Logger windowListenerLogger("Application");
}

QCoro::Task<> WindowListener::onWindowEvent(QString eventName) {
  const QString id = QString::number(reinterpret_cast<quintptr>(this), 16);
  windowListenerLogger.fine(QStringLiteral("----------==========> onWindowEvent ") + eventName +
                            QStringLiteral(" -> ") + id);
  DesktopWindow* window = DesktopWindow::instance();
  if (eventName == QLatin1String("moved")) {
    if (window && _preferences) {
      const QPointF position = co_await window->position();
      co_await _preferences->setDouble(kWindowDx, position.x());
      co_await _preferences->setDouble(kWindowDy, position.y());
    }
    stateChanged();
  } else if (eventName == QLatin1String("resize")) {
    if (window && _preferences) {
      const QSizeF size = co_await window->size();
      co_await _preferences->setDouble(kWindowWidth, size.width());
      co_await _preferences->setDouble(kWindowHeight, size.height());
    }
    stateChanged();
  } else if (eventName == QLatin1String("blur")) {
    co_await ApplicationState::instance().desktopWindowBlurred();
    stateChanged();
  } else if (eventName == QLatin1String("focus")) {
    stateChanged();
  } else if (eventName == QLatin1String("close")) {
    co_await onWindowClose();
  }
}

QCoro::Task<> WindowListener::onWindowClose() {
  windowListenerLogger.fine(QStringLiteral("----------==========> onWindowClose ") +
                            QString::number(reinterpret_cast<quintptr>(this), 16));
  DesktopWindow* window = DesktopWindow::instance();
  if (!window) co_return;
  const bool preventClose = co_await window->isPreventClose();
  if (preventClose && !TrayService::instance().canShowHiddenWindow()) {
    // Hidden without a tray icon, the window could never come back and the process would run
    // on unseen: closing it quits instead.
    windowListenerLogger.info(QStringLiteral("onWindowClose: no system tray, quitting"));
    co_await TrayService::instance().quit();
    co_return;
  }
  if (preventClose) {
    setWindowVisible(false);
    co_await window->hide();
    windowListenerLogger.fine(QStringLiteral("----------==========> Should hide!"));
  }
  // A hidden window is often the last the user sees before logging out or shutting down, which
  // ends the process within seconds: the caches' unwritten changes go now.
  co_await CacheSyncRegistry::instance().syncAllBeforeExit();
}

void WindowListener::stateChanged() {
  // This listener is not part of the drawn tree: nothing to redraw.
  windowListenerLogger.fine(QStringLiteral("----------==========> stateChanged for ") +
                            QString::number(reinterpret_cast<quintptr>(this), 16));
}

}  // namespace mervo
