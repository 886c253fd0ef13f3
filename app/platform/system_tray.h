// The system-tray icon with its context menu. There is none without a tray (headless, or a
// desktop without one): the factory then returns nullptr.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace mervo {

struct TrayMenuItem {
  QString key;  // empty for a separator
  QString label;
  bool separator = false;
  bool disabled = false;
};

class SystemTray : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~SystemTray() override = default;

  // An icon file (an asset path or a file name).
  virtual void setIcon(const QString& iconPath) = 0;
  virtual void setToolTip(const QString& text) = 0;
  virtual void setContextMenu(const QList<TrayMenuItem>& items) = 0;
  virtual void popUpContextMenu() = 0;
  // Whether the desktop shows the icon now; a tray can go away while the program runs.
  virtual bool isAvailable() const { return true; }

 Q_SIGNALS:
  void mouseDown();
  void mouseUp();
  void rightMouseDown();
  void rightMouseUp();
  void menuItemClicked(const QString& key);
};

// The tray of this desktop, or nullptr when there is none.
std::unique_ptr<SystemTray> createPlatformSystemTray();

}  // namespace mervo
