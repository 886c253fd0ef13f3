// What the main window's events do: store the geometry on every move and resize, report the
// loss of focus to the application state, and hide the window on close while close
// prevention is on (and quit instead when no tray icon could bring it back).
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace mervo {

class DoublePreferences;

class WindowListener {
 public:
  explicit WindowListener(DoublePreferences* preferences) : _preferences(preferences) {}

  // Events by the window manager's names: "moved", "resize", "blur", "focus", "close", and
  // others that are only logged.
  QCoro::Task<> onWindowEvent(QString eventName);
  QCoro::Task<> onWindowClose();
  void stateChanged();

 private:
  DoublePreferences* _preferences;
};

}  // namespace mervo
