// Whether the theme in force is light or dark, and the palette that belongs to it. The context
// (the asking widget) is accepted for the callers' sake: one theme is in force for the window.
#pragma once

#include "ui/theme/mervo_theme.h"
#include "ui/theme/platform_colors.h"

#include <QColor>
#include <QFont>

#include <optional>

class QWidget;

namespace mervo {

class PlatformTheme {
 public:
  static PlatformTheme& instance();

  const PlatformColors& themeColorsOf(const QWidget* context = nullptr) const;
  bool isLightMode(const QWidget* context = nullptr) const;
  bool isDarkMode(const QWidget* context = nullptr) const { return !isLightMode(context); }
  // The theme in force (light or dark by the controller's mode and the system's choice).
  MervoTheme themeOf(const QWidget* context = nullptr) const;
  // The theme's font at a size of its text theme (logical pixels).
  QFont fontOf(const QWidget* context, double logicalPixels,
               QFont::Weight weight = QFont::Normal) const;
  // The app-bar background with alpha 200 in dark mode and 228 in light mode; none when the
  // theme sets no app-bar background.
  std::optional<QColor> chatStreamAppBarColor(const QWidget* context = nullptr) const;
  static std::optional<QColor> chatStreamAppBarColor(const MervoTheme& theme);
};

// Installs the theme in force as the application's palette and font, and its style sheets on
// the widgets they style.
void applyThemeToApplication();
// What the first frames would load or build on the event loop's thread, started in workers once
// as the program starts.
void warmUpFirstFrameInWorkers();

}  // namespace mervo
