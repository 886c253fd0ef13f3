#include "state/root_navigation.h"

namespace mervo {

namespace {
RootNavigation*& slot() {
  static RootNavigation* navigation = nullptr;
  return navigation;
}
}  // namespace

RootNavigation* RootNavigation::instance() {
  return slot();
}
void RootNavigation::setInstance(RootNavigation* navigation) {
  slot() = navigation;
}

}  // namespace mervo
