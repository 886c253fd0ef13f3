#include "platform/app_links.h"

namespace mervo {

AppLinks& AppLinks::instance() {
  static AppLinks links;
  return links;
}

}  // namespace mervo
