// The answer of the own plug-in's "getPlatformVersion": the Windows version class.
#pragma once

#include <functional>
#include <string>

namespace orvano {

// Whether the running Windows is at least major.minor.
using WindowsVersionProbe = std::function<bool(unsigned major, unsigned minor)>;

// "Windows " followed by "10+" (10.0 and later), "8" (6.2), "7" (6.1) or nothing.
std::string platformVersionText(const WindowsVersionProbe& atLeast);

}  // namespace orvano
