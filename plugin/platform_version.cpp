/*
 * Asks from the newest version down, because a 10.0 system also passes the 6.2 and 6.1 probes.
 */
#include "platform_version.h"

namespace orvano {

std::string platformVersionText(const WindowsVersionProbe& atLeast) {
  std::string text = "Windows ";
  if (atLeast(10, 0)) {
    text += "10+";
  } else if (atLeast(6, 2)) {
    text += "8";
  } else if (atLeast(6, 1)) {
    text += "7";
  }
  return text;
}

}  // namespace orvano
