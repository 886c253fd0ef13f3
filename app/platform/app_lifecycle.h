// The application's lifecycle as the UI engine reports it, taken from Qt's application state.
#pragma once

#include "functions/enum_names.h"

#include <QList>
#include <QObject>

namespace mervo {

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

template <>
struct EnumInfo<AppLifecycleState> {
  static constexpr std::string_view typeName = "AppLifecycleState";
  static constexpr auto entries = std::to_array<std::pair<AppLifecycleState, std::string_view>>({
      {AppLifecycleState::detached, "detached"},
      {AppLifecycleState::resumed, "resumed"},
      {AppLifecycleState::inactive, "inactive"},
      {AppLifecycleState::hidden, "hidden"},
      {AppLifecycleState::paused, "paused"},
  });
};

// One step reported for a change of Qt's application state: a lifecycle state, or the main
// window losing the focus (blur).
struct LifecycleEvent {
  enum class Kind { state, blur };
  Kind kind = Kind::state;
  AppLifecycleState state = AppLifecycleState::resumed;
  bool operator==(const LifecycleEvent&) const = default;
};

// Active gives resumed; inactive gives inactive and then, from the same change, the blur (so the
// inactive step runs before the pause); hidden gives hidden; suspended gives paused.
QList<LifecycleEvent> lifecycleEventsFor(Qt::ApplicationState state);

// Follows QGuiApplication's state changes and its end ("detached").
class AppLifecycleSource : public QObject {
  Q_OBJECT

 public:
  explicit AppLifecycleSource(QObject* parent = nullptr);

  // Reports the events of a change; public so that tests can drive it.
  void handleApplicationState(Qt::ApplicationState state);

 Q_SIGNALS:
  void lifecycleChanged(AppLifecycleState state);
  void windowBlurred();
};

}  // namespace mervo
