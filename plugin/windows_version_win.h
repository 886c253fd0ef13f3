// Windows only: the version test of the own plug-in.
#pragma once

namespace orvano {

// VerifyVersionInfoW, greater-or-equal on major, minor and service-pack major 0. What it
// answers depends on the supported-OS entries of the program's manifest.
bool windowsVersionAtLeast(unsigned major, unsigned minor);

}  // namespace orvano
