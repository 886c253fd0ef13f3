// The tray icon of the application: its icon (blinking while the window is hidden), its tooltip
// and its menu "Show" / "Quit".
#pragma once

#include "cache/cache_sync_registry.h"
#include "platform/system_tray.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace mervo {

inline const QString kTrayNormalIcon = QStringLiteral("rsrc/images/appIcons/app_icon2.ico");
inline const QString kTrayAttentionIcon = QStringLiteral("rsrc/images/appIcons/app_icon2f.ico");

class TrayService : public QObject {
  Q_OBJECT

 public:
  static TrayService& instance();

  // The tray to drive; null (headless) makes every call a no-op apart from the window steps.
  void setTray(SystemTray* tray);
  SystemTray* tray() const { return _tray; }

  QCoro::Task<> init(QString applicationName);
  // The normal icon when bw, else the attention icon; blinking alternates them every 500 ms
  // while the window is hidden (a chain of its own for every such request).
  QCoro::Task<> setTrayIcon(bool blinking = false, bool bw = true);
  QCoro::Task<> setContextMenu();

  QCoro::Task<> onTrayIconMouseDown();
  void onTrayIconMouseUp();
  void onTrayIconRightMouseDown();
  void onTrayIconRightMouseUp();
  QCoro::Task<> onTrayMenuItemClick(QString key);

  // Whether a hidden window can be brought back through the tray: there is one, and the desktop
  // shows it.
  bool canShowHiddenWindow() const;
  // The way out: the caches are written, close prevention goes off and the process ends with 0.
  QCoro::Task<> quit();

  // How long Quit waits for the caches to be written.
  static constexpr std::chrono::milliseconds kQuitSyncBound = CacheSyncRegistry::kExitSyncBound;

 private:
  TrayService() = default;
  void setIcon(bool bw);
  static QCoro::Task<> blink(bool bw);

  QPointer<SystemTray> _tray;
};

}  // namespace mervo
