/*
 * Turns Qt's application state into the application's own lifecycle signals. A plain mapping gives
 * the steps for one state, and the source object emits them in list order while Qt's signal is
 * being handled. The end of the application comes from aboutToQuit instead, as no Qt state stands
 * for it.
 */
#include "platform/app_lifecycle.h"

#include <QGuiApplication>

namespace mervo {

QList<LifecycleEvent> lifecycleEventsFor(Qt::ApplicationState state) {
  using K = LifecycleEvent::Kind;
  switch (state) {
    case Qt::ApplicationActive:
      return {{K::state, AppLifecycleState::resumed}};
    case Qt::ApplicationInactive:
      // The paused in the blur entry is not emitted: windowBlurred() carries no state.
      return {{K::state, AppLifecycleState::inactive}, {K::blur, AppLifecycleState::paused}};
    case Qt::ApplicationHidden:
      return {{K::state, AppLifecycleState::hidden}};
    case Qt::ApplicationSuspended:
      return {{K::state, AppLifecycleState::paused}};
  }
  return {};
}

AppLifecycleSource::AppLifecycleSource(QObject* parent) : QObject(parent) {
  // Without a QGuiApplication nothing is connected, and only direct calls of
  // handleApplicationState() emit.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this,
            &AppLifecycleSource::handleApplicationState);
    connect(app, &QCoreApplication::aboutToQuit, this,
            [this] { Q_EMIT lifecycleChanged(AppLifecycleState::detached); });
  }
}

void AppLifecycleSource::handleApplicationState(Qt::ApplicationState state) {
  for (const auto& event : lifecycleEventsFor(state)) {
    if (event.kind == LifecycleEvent::Kind::blur) {
      Q_EMIT windowBlurred();
    } else {
      Q_EMIT lifecycleChanged(event.state);
    }
  }
}

}  // namespace mervo
