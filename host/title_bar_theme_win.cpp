/*
 * Reads the user's theme value from the registry, lets darkTitleBarFor decide and hands the result
 * to the desktop window manager.
 */
#ifdef _WIN32
#include "title_bar_theme_win.h"

#include "title_bar_theme.h"

#include <dwmapi.h>

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
// Older Windows SDK headers do not define this name.
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace mervo {
namespace {

std::optional<std::uint32_t> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  // A value of a type other than DWORD makes the call fail, so it counts as unreadable.
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

void ApplyTitleBarTheme(HWND window) {
  const std::optional<bool> dark = darkTitleBarFor(appsUseLightTheme());
  if (!dark) return;
  // A light theme sets the attribute explicitly to FALSE.
  const BOOL value = *dark ? TRUE : FALSE;
  // The attribute is a four-byte BOOL, so a C++ bool would have the wrong size.
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof(value));
}

}  // namespace mervo
#endif
