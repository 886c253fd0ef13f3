// Windows only: the title bar of a top-level window follows the user's light or dark app theme.
#pragma once

#include <windows.h>

namespace mervo {

// Reads "AppsUseLightTheme" again and sets the window's dark-mode attribute; a value that
// cannot be read leaves the bar unchanged.
void ApplyTitleBarTheme(HWND window);

}  // namespace mervo
