/*
 * Keeps the theme mode in force and passes changes between the store and the listeners. The
 * controller is created on first use and reads the store at that moment, so a store installed
 * later takes effect only through reload. setMode works the other way, from the controller out to
 * the store.
 */
#include "ui/theme/theme_controller.h"

#include "functions/logger.h"

namespace mervo {

namespace {

const Logger themeControllerLogger("ThemeController");

// Stands in while no store is installed, so callers need no null check. A mode set meanwhile lives
// only in the controller, and reload would return it to system.
class EmptyThemeModeStore : public ThemeModeStore {
 public:
  ThemeMode themeMode() const override { return ThemeMode::system; }
  void setThemeMode(ThemeMode) override {}
  QCoro::Task<> flushSettings(bool) override { co_return; }
};

std::shared_ptr<ThemeModeStore>& installedStore() {
  static std::shared_ptr<ThemeModeStore> store;
  return store;
}

std::unique_ptr<ThemeController>& controller() {
  static std::unique_ptr<ThemeController> instance;
  return instance;
}

}  // namespace

ThemeModeStore& ThemeModeStore::instance() {
  static EmptyThemeModeStore empty;
  const auto& store = installedStore();
  return store ? *store : static_cast<ThemeModeStore&>(empty);
}

// Passing null brings the empty store back.
void ThemeModeStore::setInstance(std::shared_ptr<ThemeModeStore> store) {
  installedStore() = std::move(store);
}

ThemeController& ThemeController::instance() {
  auto& c = controller();
  // The constructor is private, which rules out std::make_unique.
  if (!c) c.reset(new ThemeController());
  return *c;
}

void ThemeController::resetForTests() {
  controller().reset();
}

ThemeController::ThemeController() : ChangeNotifier(&themeControllerLogger) {
  _mode = ThemeModeStore::instance().themeMode();
  themeControllerLogger.fine(QStringLiteral("_mode => ") + themeModeText(_mode));
}

ThemeMode ThemeController::reload() {
  const ThemeMode stored = ThemeModeStore::instance().themeMode();
  if (stored != _mode) {
    _mode = stored;
    notifyListeners(QStringLiteral("reload: ") + themeModeText(_mode));
  }
  return _mode;
}

QCoro::Task<> ThemeController::setMode(ThemeMode mode) {
  themeControllerLogger.fine(QStringLiteral("setMode: => ") + themeModeText(mode));
  if (mode == _mode) co_return;
  // Changed before notifying, so that a listener that asks for mode() gets the new one.
  _mode = mode;
  notifyListeners(QStringLiteral("setMode: ") + themeModeText(mode));
  ThemeModeStore& store = ThemeModeStore::instance();
  store.setThemeMode(mode);
  co_await store.flushSettings(false);
}

}  // namespace mervo
