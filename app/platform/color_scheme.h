// The operating system's light or dark choice. Qt 6.4 gives no hint of it: Linux asks the desktop
// portal's appearance setting, else judges the palette's window colour; Windows reads the
// registry's light-theme value.
#pragma once

#include <memory>

namespace mervo {

class SystemColorScheme {
 public:
  virtual ~SystemColorScheme() = default;
  virtual bool prefersDark() const = 0;

  // The installed layer, else the platform's own.
  static const SystemColorScheme& instance();
  static void setInstance(std::shared_ptr<const SystemColorScheme> scheme);
};

// The desktop portal's "color-scheme" (1 dark, 2 light, 0 no preference); none without a portal.
int portalColorScheme();

}  // namespace mervo
