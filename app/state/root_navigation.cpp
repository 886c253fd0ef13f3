/*
 * Holds one process-wide pointer to the navigator, null until setInstance stores one; the object
 * is not owned here.
 */
#include "state/root_navigation.h"

namespace mervo {

namespace {
RootNavigation*& rootNavigationSlot() {
  static RootNavigation* navigation = nullptr;
  return navigation;
}
}  // namespace

RootNavigation* RootNavigation::instance() {
  return rootNavigationSlot();
}
void RootNavigation::setInstance(RootNavigation* navigation) {
  rootNavigationSlot() = navigation;
}

}  // namespace mervo
