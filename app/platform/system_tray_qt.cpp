#include "platform/system_tray.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace mervo {

namespace {

class QtSystemTray : public SystemTray {
 public:
  QtSystemTray() {
    _icon.setContextMenu(&_menu);
    connect(&_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      // Qt reports a finished click; the listener wants both halves.
      if (r == QSystemTrayIcon::Trigger) {
        Q_EMIT mouseDown();
        Q_EMIT mouseUp();
      } else if (r == QSystemTrayIcon::Context) {
        Q_EMIT rightMouseDown();
        Q_EMIT rightMouseUp();
      }
    });
  }

  void setIcon(const QString& iconPath) override {
    // Assets are packed as resources; a plain file name works as well.
    const QString resource = QStringLiteral(":/") + iconPath;
    _icon.setIcon(QIcon(QFile::exists(resource) ? resource : iconPath));
    _icon.show();
  }
  void setToolTip(const QString& text) override { _icon.setToolTip(text); }
  void setContextMenu(const QList<TrayMenuItem>& items) override {
    _menu.clear();
    for (const auto& item : items) {
      if (item.separator) {
        _menu.addSeparator()->setEnabled(!item.disabled);
        continue;
      }
      QAction* action = _menu.addAction(item.label);
      action->setEnabled(!item.disabled);
      const QString key = item.key;
      connect(action, &QAction::triggered, this, [this, key] { Q_EMIT menuItemClicked(key); });
    }
  }
  bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void popUpContextMenu() override {
    // Qt pops the context menu up itself on a right click; only a request outside it needs this.
    if (!_menu.isVisible()) _menu.popup(QCursor::pos());
  }

 private:
  QSystemTrayIcon _icon;
  QMenu _menu;
};

}  // namespace

std::unique_ptr<SystemTray> createPlatformSystemTray() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    return nullptr;
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
  return std::make_unique<QtSystemTray>();
}

}  // namespace mervo
