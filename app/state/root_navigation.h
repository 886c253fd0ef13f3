// What the state machine asks of the application's navigator; the screens' navigator
// implements it. Without one (no window yet) navigation is skipped.
#pragma once

#include <QString>

namespace mervo {

class RootNavigation {
 public:
  virtual ~RootNavigation() = default;
  virtual void showRoute(const QString& name) = 0;
  // Pushes `name` after removing every route above `untilName`.
  virtual void replaceRoutesAbove(const QString& name, const QString& untilName) = 0;
  virtual void popRoutesUntil(const QString& name) = 0;
  virtual void popRoute() = 0;
  // Whether a route of that name is on the stack.
  virtual bool holdsRoute(const QString& name) const = 0;

  static RootNavigation* instance();
  static void setInstance(RootNavigation* navigation);
};

}  // namespace mervo
