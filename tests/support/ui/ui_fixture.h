// An offscreen main window of a set width with the root navigator as its host, a stepped clock,
// the application's real theme (palette, style sheet, bundled fonts) in the brightness a test
// names, and a writer of widget grabs for a person to look at.
#pragma once

#include "platform/color_scheme.h"
#include "state/device_state.h"
#include "support/fake_clock.h"
#include "support/ui/grab_check.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/kernel/snack_bar.h"
#include "ui/theme/bundled_fonts.h"
#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/themed_widgets.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <chrono>
#include <memory>

namespace mervo::test {

// The route names of the root navigator.
inline const QString kHomeRoute = QStringLiteral("/");
inline const QString kDetailColumnRoute = QStringLiteral("DetailColumn");

namespace ui_detail {
class FixedColorScheme : public SystemColorScheme {
 public:
  explicit FixedColorScheme(bool dark) : _dark(dark) {}
  bool prefersDark() const override { return _dark; }

 private:
  bool _dark;
};
// The window of the fixture alive now, over which grabs of top-level routes are composed.
inline QPointer<QWidget>& fixtureWindow() {
  static QPointer<QWidget> window;
  return window;
}
inline int& installedThemes() {
  static int count = 0;
  return count;
}

}  // namespace ui_detail

// Installs the application's theme as the running application does (bundled fonts, palette,
// font, style sheet) with the operating system's choice fixed to `brightness`, and puts back
// what was there before when it ends. The theme controller's mode is left as system, so
// PlatformTheme answers by `brightness`; a test that sets the mode itself overrides it.
class ScopedTheme {
 public:
  explicit ScopedTheme(Brightness brightness = Brightness::light)
      : _palette(QApplication::palette()),
        _font(QApplication::font()),
        _styleSheet(qApp->styleSheet()),
        _sheets(ThemedWidgets::instance().sheets()) {
    ++ui_detail::installedThemes();
    install(brightness);
  }
  ~ScopedTheme() {
    --ui_detail::installedThemes();
    SystemColorScheme::setInstance(nullptr);
    qApp->setStyleSheet(_styleSheet);
    ThemedWidgets::instance().setSheets(_sheets);
    QApplication::setFont(_font);
    QApplication::setPalette(_palette);
  }
  ScopedTheme(const ScopedTheme&) = delete;
  ScopedTheme& operator=(const ScopedTheme&) = delete;

  void install(Brightness brightness) {
    _brightness = brightness;
    loadBundledFonts();
    PlatformIcons::initIcons();
    if (ThemeController::instance().mode() != ThemeMode::system) ThemeController::resetForTests();
    SystemColorScheme::setInstance(
        std::make_shared<ui_detail::FixedColorScheme>(brightness == Brightness::dark));
    applyThemeToApplication();
  }
  Brightness brightness() const { return _brightness; }
  // Whether some ScopedTheme is in force now.
  static bool active() { return ui_detail::installedThemes() > 0; }

 private:
  QPalette _palette;
  QFont _font;
  QString _styleSheet;
  ThemedWidgets::Sheets _sheets;
  Brightness _brightness = Brightness::light;
};

class UiFixture {
 public:
  explicit UiFixture(int width = 1000, int height = 800)
      : UiFixture(Brightness::light, width, height) {}
  // A window drawn in the theme of `brightness`.
  UiFixture(Brightness brightness, int width, int height) : theme(brightness) {
    FrameScheduler::resetForTests();
    window.resize(width, height);
    pages = new QStackedWidget(&window);
    window.setCentralWidget(pages);
    navigator.setHost(pages);
    Navigator::setRoot(&navigator);
    RootNavigation::setInstance(&navigator);
    DeviceState::setRootLayoutContextProvider(
        [this]() -> std::optional<LayoutContext> { return LayoutContext{double(window.width())}; });
    window.show();
    FrameScheduler::instance().setRootAttached(true);
    ui_detail::fixtureWindow() = &window;
  }
  ~UiFixture() {
    if (ui_detail::fixtureWindow() == &window) ui_detail::fixtureWindow() = nullptr;
    SnackBar::hideCurrent();
    DeviceState::setRootLayoutContextProvider(nullptr);
    if (Navigator::root() == &navigator) Navigator::setRoot(nullptr);
    if (RootNavigation::instance() == &navigator) RootNavigation::setInstance(nullptr);
    FrameScheduler::resetForTests();
  }

  void setWidth(int width) { window.resize(width, window.height()); }
  // Switches the theme in force; widgets built before keep what they read at construction.
  void useTheme(Brightness brightness) {
    theme.install(brightness);
    processEvents();
  }
  // Runs what the event loop has queued (deferred deletions, posted work).
  static void processEvents() {
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
  void advance(std::chrono::milliseconds step) {
    clock.advance(step);
    processEvents();
  }

  // Declared first: the theme is in force before the window is built and after it is gone.
  ScopedTheme theme;
  FakeClock clock;
  QMainWindow window;
  QStackedWidget* pages = nullptr;
  Navigator navigator;
};

// The name of a state's grab in the theme of `brightness`: "<name>_light" or "<name>_dark".
inline QString themedGrabName(const QString& name, Brightness brightness) {
  return name +
         (brightness == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
}

// What a user sees of `widget`: a route laid over a window (a dialog, a sheet, their barrier) or
// a translucent widget is drawn over the window it covers, at the window's size; a top-level
// widget of its own is drawn over the fixture's window at its place on the screen. Anything else
// is drawn alone. `origin` is where the widget's top-left lies in the image.
inline QImage composedGrab(QWidget* widget, QPoint* origin = nullptr) {
  if (origin) *origin = QPoint();
  if (!widget) return {};
  QWidget* window = widget->window();
  const bool overlay =
      widget != window && widget->parentWidget() == window && widget->geometry() == window->rect();
  const bool translucent = widget != window && widget->testAttribute(Qt::WA_TranslucentBackground);
  if (overlay || translucent) {
    if (origin) *origin = widget->mapTo(window, QPoint(0, 0));
    return window->grab().toImage();
  }
  QWidget* under = ui_detail::fixtureWindow().data();
  if (widget->isWindow() && under && under != widget && under->isVisible()) {
    QImage image = under->grab().toImage();
    QPainter painter(&image);
    const QPoint at = widget->geometry().topLeft() - under->geometry().topLeft();
    painter.drawPixmap(at, widget->grab());
    if (origin) *origin = at;
    return image;
  }
  return widget->grab().toImage();
}

// Writes what a user sees of the widget (composedGrab) as "<name>.png" into the test output
// folder ("screenshots" under the working directory of the test). A name may hold a subfolder
// ("gallery/button"). Without a theme in force (no fixture, no ScopedTheme) the light theme is
// installed for the grab, so no screenshot shows the toolkit's own look. The look check runs on
// every grab and fails the test with what it finds (see grab_check.h); a grab that holds a
// stand-in the options do not name is not written, and the answer is empty.
inline QString writeGrab(QWidget* widget, const QString& name, const GrabOptions& options = {}) {
  std::unique_ptr<ScopedTheme> fallback;
  if (!ScopedTheme::active()) {
    fallback = std::make_unique<ScopedTheme>(Brightness::light);
    QApplication::processEvents();
  }
  const QString path =
      QDir::current().filePath(QStringLiteral("screenshots/") + name + QStringLiteral(".png"));
  QPoint origin;
  const QImage image = composedGrab(widget, &origin);
  // The brightness the screens draw in, whichever way the test chose it.
  LookInput look{widget, image, origin, PlatformTheme::instance().isDarkMode(widget)};
  if (!checkGrab(name, look, options)) return {};
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!image.save(path)) return {};
  return path;
}

}  // namespace mervo::test
