// The application's light and dark themes: our own value type, mapped onto a QPalette and the
// style sheets of the few widgets it styles. The base themes are built once and keep the company
// colours of their first use; the text theme is applied afresh at every call.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

namespace mervo {

enum class Brightness { light, dark };

// The widgets the theme styles beyond its palette and font: menus, app bars (and tool bars), the
// bottom bar, cards and push buttons.
enum class ThemedWidget {
  menu,
  appBar,
  bottomBar,
  card,
  button,
  tabBar,
  spinBox,
  calendar,
  comboBox,
  progressBar
};
inline constexpr int kThemedWidgetKinds = 10;

// The application font and its size, as the appearance settings choose them.
struct TextTheme {
  QString family = QStringLiteral("Lato");
  double bodyMedium = 14;  // the body size; the other styles scale from it
  double titleMedium() const { return bodyMedium + 2; }
  double bodySmall() const { return bodyMedium - 2; }
  double labelMedium() const { return bodyMedium - 2; }
  double labelLarge() const { return bodyMedium; }
  double labelSmall() const { return bodyMedium - 3; }
  double titleLarge() const { return bodyMedium + 8; }
  double headlineSmall() const { return bodyMedium + 10; }
  double headlineMedium() const { return bodyMedium + 14; }
  double headlineLarge() const { return bodyMedium + 18; }
  double titleSmall() const { return bodyMedium; }
};

// Text sizes here are logical pixels. Qt sizes fonts in points, 3/4 of a logical pixel at the
// reference 96 dpi; a screen set to a higher dpi then enlarges text as the user asked.
void setLogicalPixelSize(QFont& font, double logicalPixels);
double logicalPixelSize(const QFont& font);

struct MervoTheme {
  Brightness brightness = Brightness::light;
  // Colour scheme: the company accent for the primary role and the secondary colour, tints of it
  // for the containers.
  QColor schemePrimary;
  QColor schemeSecondary;
  QColor schemePrimaryContainer;
  QColor schemeSurface;
  QColor schemeOnSurface;
  // The surface tints of containers and the text roles on them, mixed from surface and
  // on-surface as the scheme's own colours are.
  QColor surfaceContainerLow;
  QColor surfaceContainerHighest;
  QColor dialogSurface;  // the background of dialogs and alerts
  QColor onSurfaceVariant;
  QColor onPrimary;
  QColor errorColor;
  QColor hintColor;

  QColor primaryColor;
  QColor disabledColor;
  QColor pageBackground;
  QColor dividerColor;
  QColor splashColor;
  QColor shadowColor;
  std::optional<QColor> appBarBackground;
  QColor appBarForeground;
  QColor appBarShadow;
  QColor popupMenuBackground;
  QColor popupMenuBorder;
  double popupMenuRadius = 6;
  double popupMenuElevation = 4;
  double dialogElevation = 6;
  QColor bottomBarBackground;
  QColor bottomBarSelected;
  QColor bottomBarUnselected;
  QColor cardBackground;
  QColor cardShadow;
  double floatingButtonElevation = 8;
  QColor cupertinoPrimary;
  double listRowHorizontalPadding = 12;
  QColor listRowSelected;
  double listRowLeadingGap = 12;
  // The choosers' dialogs (storage duration, language) and the location page's map.
  QColor pickerDialogBackground;
  QColor locationPin;
  QColor locationWarning;
  QColor mapBackground;

  TextTheme text;

  bool isLight() const { return brightness == Brightness::light; }
  // A disabled button's fill (or outline) and its text: the on-surface colour at 12 % and 38 %.
  QColor disabledButtonFill() const;
  QColor disabledButtonText() const;
  QPalette palette() const;
  // The style sheet of the widgets of one kind that the theme styles.
  QString styleSheetFor(ThemedWidget kind) const;
  QFont font() const;
};

const MervoTheme& mervoBaseLightTheme();
const MervoTheme& mervoBaseDarkTheme();
// The base theme with the current text theme.
MervoTheme mervoLightTheme();
MervoTheme mervoDarkTheme();

// font_functions.currentTextTheme until the appearance settings install theirs.
void setTextThemeProvider(std::function<TextTheme()> provider);
TextTheme currentTextTheme();

// Builds the base themes again at their next use; for tests.
void resetBaseThemesForTests();

}  // namespace mervo
