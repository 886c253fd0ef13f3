#include "ui/root/window_geometry.h"

#include "middleware/preferences/preferences_manager.h"

namespace mervo {

namespace {
class PreferenceDoubles : public DoublePreferences {
 public:
  std::optional<double> getDouble(const QString& key) const override {
    return PreferencesManager::instance().getDouble(key);
  }
  QCoro::Task<bool> setDouble(QString key, double value) override {
    const bool stored = co_await PreferencesManager::instance().setDouble(key, value);
    co_return stored;
  }
};
}  // namespace

DoublePreferences& applicationDoublePreferences() {
  static PreferenceDoubles preferences;
  return preferences;
}

WindowOptions windowOptionsFrom(const DoublePreferences& preferences) {
  WindowOptions options;
  options.size = QSizeF(preferences.getDouble(kWindowWidth).value_or(1536),
                        preferences.getDouble(kWindowHeight).value_or(1024));
  const auto dx = preferences.getDouble(kWindowDx);
  const auto dy = preferences.getDouble(kWindowDy);
  if (dx && dy) options.position = QPointF(*dx, *dy);
  return options;
}

}  // namespace mervo
