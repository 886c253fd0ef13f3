// The table of named interface icons lives with the screens; the environment set-up only asks
// for it to be filled. application/ installs the table behind it.
#pragma once

#include <memory>

namespace mervo {

class PlatformIconsHook {
 public:
  virtual ~PlatformIconsHook() = default;
  // Fills the table of named interface icons; no result, no failure.
  virtual void initIcons() = 0;

  // The installed implementation; without one, filling does nothing.
  static PlatformIconsHook* instance();
  static void setInstance(std::shared_ptr<PlatformIconsHook> hook);
};

}  // namespace mervo
