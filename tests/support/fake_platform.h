// Fakes of the tray and sleep-event platform layers.
#pragma once

#include "platform/desktop_window.h"
#include "platform/sleep_events.h"
#include "platform/system_tray.h"

#include <QStringList>

namespace mervo::test {

// Records what the application asked of the tray; tests click through the signals.
class FakeSystemTray : public SystemTray {
 public:
  QStringList icons;  // every icon set, in order
  QString toolTip;
  QList<TrayMenuItem> menu;
  int popUps = 0;
  bool available = true;

  void setIcon(const QString& iconPath) override { icons << iconPath; }
  void setToolTip(const QString& text) override { toolTip = text; }
  void setContextMenu(const QList<TrayMenuItem>& items) override { menu = items; }
  void popUpContextMenu() override { ++popUps; }
  bool isAvailable() const override { return available; }

  void clickMenuItem(const QString& key) { Q_EMIT menuItemClicked(key); }
  void leftClick() {
    Q_EMIT mouseDown();
    Q_EMIT mouseUp();
  }
};

// Injects "sleep", "wake_up", "terminate_app" or any other status.
class FakeSleepEventSource : public SleepEventSource {
 public:
  void inject(const QString& status) { Q_EMIT statusReceived(status); }
};

// The window manager's side of the main window; records the calls in order.
class FakeDesktopWindow : public DesktopWindow {
 public:
  QStringList calls;
  bool preventClose = true;
  QPointF pos{10, 20};
  QSizeF extent{1536, 1024};

  QCoro::Task<> show() override {
    calls << "show";
    co_return;
  }
  QCoro::Task<> hide() override {
    calls << "hide";
    co_return;
  }
  QCoro::Task<> focus() override {
    calls << "focus";
    co_return;
  }
  QCoro::Task<bool> isPreventClose() override { co_return preventClose; }
  QCoro::Task<> setPreventClose(bool prevent) override {
    calls << QStringLiteral("preventClose=%1").arg(prevent);
    preventClose = prevent;
    co_return;
  }
  QCoro::Task<QPointF> position() override { co_return pos; }
  QCoro::Task<QSizeF> size() override { co_return extent; }
};

}  // namespace mervo::test
