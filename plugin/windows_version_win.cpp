/*
 * Asks Windows itself to compare its version with the wanted one, instead of reading the version
 * and comparing here.
 */
#ifdef _WIN32
#include "windows_version_win.h"

#include <windows.h>

namespace orvano {

bool windowsVersionAtLeast(unsigned major, unsigned minor) {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  version.wServicePackMajor = 0;
  DWORDLONG mask = 0;
  // Each call adds one field's operator to the mask. The fields are compared in order of weight,
  // so 10.0 passes a test for 6.1 although its minor number is lower.
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                            mask) != FALSE;
}

}  // namespace orvano
#endif
