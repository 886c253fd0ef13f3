// The types of the appearance settings: the application fonts with their stored and display
// names, and the text theme built from a font and a size step.
#pragma once

#include "functions/enum_names.h"
#include "model/group_settings.h"

#include <QString>

#include <array>
#include <optional>

namespace mervo {

// BackgroundImageType (none, system, custom) is the group settings' one.

enum class AppFont { barlow, lato, nunito, openSans, poppins, raleway, ubuntu, workSans };

template <>
struct EnumInfo<AppFont> {
  static constexpr std::string_view typeName = "AppFont";
  static constexpr auto entries =
      std::to_array<std::pair<AppFont, std::string_view>>({{AppFont::barlow, "barlow"},
                                                           {AppFont::lato, "lato"},
                                                           {AppFont::nunito, "nunito"},
                                                           {AppFont::openSans, "openSans"},
                                                           {AppFont::poppins, "poppins"},
                                                           {AppFont::raleway, "raleway"},
                                                           {AppFont::ubuntu, "ubuntu"},
                                                           {AppFont::workSans, "workSans"}});
};

// One style of the type scale.
struct TypeScaleStyle {
  double fontSize = 14;
  std::optional<double> letterSpacing;
  std::optional<double> height;  // line height as a multiple of the size

  friend bool operator==(const TypeScaleStyle&, const TypeScaleStyle&) = default;
};

// The 15 styles of the type scale in one font family.
struct TextThemeStyles {
  QString fontFamily;
  TypeScaleStyle displayLarge{57}, displayMedium{45}, displaySmall{36};
  TypeScaleStyle headlineLarge{32}, headlineMedium{28}, headlineSmall{24};
  TypeScaleStyle titleLarge{22}, titleMedium{16}, titleSmall{14};
  TypeScaleStyle bodyLarge{16}, bodyMedium{14}, bodySmall{12};
  TypeScaleStyle labelLarge{14}, labelMedium{12}, labelSmall{11};

  friend bool operator==(const TextThemeStyles&, const TextThemeStyles&) = default;
};

namespace font_functions {

inline constexpr int kDefaultFontSizeStep = 4;

// In declaration order.
const std::array<AppFont, 8>& allFonts();
// The stored name ("poopins" for Poppins); an unknown name reads as lato.
AppFont prefValueToAppFont(const std::optional<QString>& value);
QString prefValueFromAppFont(AppFont font);
// "Open Sans", "Work Sans", ...
QString appFontName(AppFont font);
// The base theme in the font's family, each style at its base size plus the step's offset
// (steps 0 to 8 give -4 to +4; a step outside counts as 4).
TextThemeStyles themeFromAppFont(AppFont font, int sizeStep, TextThemeStyles base = {});
// The stored font and size step applied to the base theme.
TextThemeStyles currentTextTheme(TextThemeStyles base = {});

}  // namespace font_functions

}  // namespace mervo
