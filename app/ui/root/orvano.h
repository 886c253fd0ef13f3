// The root component: the main window with the application's navigator and its named routes,
// the check after the first frame that web views can run, and the window's events.
#pragma once

#include "functions/change_notifier.h"
#include "ui/widgets/navigator.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace mervo {

class MainWindow;
class MainWindowHandle;
class WindowListener;
class DoublePreferences;

inline const QString kRouteHome = QStringLiteral("/");
inline const QString kRouteConfiguration = QStringLiteral("/configuration");
inline const QString kRouteIntroduction = QStringLiteral("/introduction");
inline const QString kRouteAuthentication = QStringLiteral("/authentication");
inline const QString kRouteLockScreen = QStringLiteral("/lockscreen");

// The interface languages, in the order of the language picker.
QStringList supportedLocales();

class Orvano : public QObject {
  Q_OBJECT

 public:
  explicit Orvano(DoublePreferences* preferences, QObject* parent = nullptr);
  ~Orvano() override;

  // Installs the navigator as the root one, shows the home route, sets the interface language
  // and forwards the links the operating system opens to the application state.
  void start();
  // After the first frame: without a web-view runtime an alert whose only button quits.
  QCoro::Task<> performPostBuildAction();

  Navigator& navigator() { return _navigator; }
  // Null once the window was destroyed.
  MainWindow* window() const;
  MainWindowHandle* windowHandle() const { return _handle.get(); }
  WindowListener* listener() const { return _listener.get(); }

 private:
  void registerRoutes();

  // Owned here, but the window may also be destroyed from outside (the host then ends the
  // process); the pointer then reads null.
  struct WindowOwner {
    QPointer<MainWindow> window;
    ~WindowOwner();
  };
  WindowOwner _window;
  std::unique_ptr<MainWindowHandle> _handle;
  std::unique_ptr<WindowListener> _listener;
  Navigator _navigator;
  std::map<QString, RouteBuilder> _builders;
  bool _linksConnected = false;
  ChangeSubscription _themeListener;
};

}  // namespace mervo
