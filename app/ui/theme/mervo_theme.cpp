#include "ui/theme/mervo_theme.h"

#include "ui/theme/bundled_fonts.h"
#include "ui/theme/color_math.h"
#include "ui/theme/platform_colors.h"

#include <cmath>
#include <memory>

namespace mervo {

namespace {

std::unique_ptr<MervoTheme>& baseLight() {
  static std::unique_ptr<MervoTheme> theme;
  return theme;
}
std::unique_ptr<MervoTheme>& baseDark() {
  static std::unique_ptr<MervoTheme> theme;
  return theme;
}
std::function<TextTheme()>& textThemeProvider() {
  static std::function<TextTheme()> provider;
  return provider;
}

QString css(const QColor& color) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(QString::number(color.alphaF(), 'f', 3));
}

// `amount` of `top` over `base`, opaque.
QColor mixed(const QColor& base, const QColor& top, double amount) {
  const auto channel = [amount](int a, int b) {
    return static_cast<int>(std::lround(a + (b - a) * amount));
  };
  return QColor(channel(base.red(), top.red()), channel(base.green(), top.green()),
                channel(base.blue(), top.blue()));
}

MervoTheme buildBase(Brightness brightness) {
  const bool light = brightness == Brightness::light;
  const PlatformColors& p = light ? static_cast<const PlatformColors&>(LightThemeColors::instance())
                                  : DarkThemeColors::instance();
  const CustomColors& company = CustomColors::instance();
  MervoTheme t;
  t.brightness = brightness;
  const QColor accent = light ? p.seedColor() : p.darkSeedColor();
  t.schemePrimary = accent;
  t.schemeSecondary = p.accentColor();
  t.schemePrimaryContainer = colorWithLightness(accent, light ? 0.9 : 0.25);
  t.schemeSurface = light ? p.gray0() : p.lightBlack();
  t.schemeOnSurface = light ? p.gray9() : p.gray1();
  t.surfaceContainerLow = mixed(t.schemeSurface, t.schemeOnSurface, light ? 0.04 : 0.05);
  t.surfaceContainerHighest = mixed(t.schemeSurface, t.schemeOnSurface, light ? 0.12 : 0.16);
  // Raised above the dialog barrier, which over the black page of the dark theme is the card
  // colour itself; dark enough there that the destructive red still reads on it.
  t.dialogSurface = light ? t.schemeSurface : mixed(t.schemeSurface, t.schemeOnSurface, 0.08);
  t.onSurfaceVariant = mixed(t.schemeOnSurface, t.schemeSurface, 0.3);
  t.onPrimary = QColor::fromRgba(0xFFFFFFFF);
  t.errorColor = QColor::fromRgba(light ? 0xFFB3261E : 0xFFF2B8B5);
  t.hintColor = QColor::fromRgba(light ? 0x99000000 : 0x99FFFFFF);
  t.primaryColor = light ? p.primaryColor() : p.gray7();
  t.disabledColor = light ? p.gray7() : p.gray6();
  t.pageBackground = light ? p.gray2() : p.black();
  t.dividerColor = p.dividerColor();
  t.splashColor = light ? p.gray7() : p.gray0();
  t.shadowColor = light ? p.black() : p.gray2();
  t.appBarBackground = light ? p.gray0() : p.black();
  t.appBarForeground = light ? p.gray9() : p.gray1();
  t.appBarShadow = light ? p.gray0() : p.black();
  t.popupMenuBackground = light ? p.gray2() : p.black();
  t.popupMenuBorder = light ? p.gray2() : p.gray7();
  t.bottomBarBackground = light ? p.gray2() : p.black();
  t.bottomBarSelected = company.accentColor();
  t.bottomBarUnselected = light ? p.gray7() : p.gray3();
  t.cardBackground = light ? p.gray0() : p.lightBlack();
  t.cardShadow = light ? p.black() : p.gray2();
  t.cupertinoPrimary = light ? company.accentColor() : company.darkAccentColor();
  t.listRowSelected = light ? p.gray3() : p.gray7();
  t.pickerDialogBackground = QColor::fromRgba(light ? 0xFFE6E8EB : 0xFF393C40);
  t.locationPin = QColor::fromRgba(light ? 0xFFCD3530 : 0xFFFFEB3B);
  t.locationWarning = QColor::fromRgba(0xFFF44336);
  t.mapBackground = QColor::fromRgba(0xFFE0E0E0);
  return t;
}

MervoTheme withText(const MervoTheme& base) {
  MervoTheme theme = base;
  theme.text = currentTextTheme();
  return theme;
}

}  // namespace

void setLogicalPixelSize(QFont& font, double logicalPixels) {
  font.setPointSizeF(logicalPixels * 0.75);
}

double logicalPixelSize(const QFont& font) {
  return font.pointSizeF() / 0.75;
}

QFont MervoTheme::font() const {
  QFont f;
  // Emoji come from the bundled colour face, with or without the emoji selector: left to the
  // system's fallback, a text face with a monochrome heart or smiley drew them. No bundled face
  // has Chinese, Japanese or Korean characters: those come from the system's Noto Sans CJK
  // (Debian's fonts-noto-cjk), named so that no serif or bitmap face is chosen for them.
  f.setFamilies({text.family, emojiFontFamily(), QStringLiteral("Noto Sans CJK SC")});
  setLogicalPixelSize(f, text.bodyMedium);
  return f;
}

QPalette MervoTheme::palette() const {
  QPalette pal;
  const QColor onPage = isLight() ? QColor::fromRgba(0xFF000000) : QColor::fromRgba(0xFFFFFFFF);
  pal.setColor(QPalette::Window, pageBackground);
  pal.setColor(QPalette::WindowText, onPage);
  pal.setColor(QPalette::Base, schemeSurface);
  pal.setColor(QPalette::AlternateBase, primaryColor);
  pal.setColor(QPalette::Text, schemeOnSurface);
  pal.setColor(QPalette::Button, primaryColor);
  pal.setColor(QPalette::ButtonText, schemeOnSurface);
  pal.setColor(QPalette::Highlight, schemePrimary);
  pal.setColor(QPalette::HighlightedText, QColor::fromRgba(0xFFFFFFFF));
  pal.setColor(QPalette::Link, schemeSecondary);
  pal.setColor(QPalette::Shadow, shadowColor);
  pal.setColor(QPalette::Mid, dividerColor);
  pal.setColor(QPalette::ToolTipBase, popupMenuBackground);
  pal.setColor(QPalette::ToolTipText, onPage);
  pal.setColor(QPalette::PlaceholderText, disabledColor);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    pal.setColor(QPalette::Disabled, role, disabledColor);
  }
  return pal;
}

QString MervoTheme::styleSheetFor(ThemedWidget kind) const {
  // The arrows of the spin boxes and calendars, drawn in this theme's text colour.
  const auto controlImage = [this](const QString& name) {
    return QStringLiteral(":/assets/rsrc/images/controls/") + name +
           (isLight() ? QStringLiteral("_light.png") : QStringLiteral("_dark.png"));
  };
  switch (kind) {
    case ThemedWidget::menu:
      return QStringLiteral(
                 "QMenu { background: %1; border: 1px solid %2; border-radius: %3px; }\n"
                 "QMenu::item:selected { background: %4; }\n")
          .arg(css(popupMenuBackground), css(popupMenuBorder))
          .arg(popupMenuRadius)
          .arg(css(listRowSelected));
    case ThemedWidget::appBar:
      if (!appBarBackground) return {};
      return QStringLiteral("QToolBar, #appBar { background: %1; color: %2; border: none; }\n")
          .arg(css(*appBarBackground), css(appBarForeground));
    case ThemedWidget::bottomBar:
      return QStringLiteral("#bottomBar { background: %1; }\n").arg(css(bottomBarBackground));
    case ThemedWidget::card:
      return QStringLiteral(".Card, #card { background: %1; border: none; }\n")
          .arg(css(cardBackground));
    case ThemedWidget::tabBar:
      // Segmented tabs: one outlined track, the current segment filled in the primary
      // container colour; the labels in the page's text colour, readable on both.
      return QStringLiteral(
                 "QTabBar { qproperty-drawBase: 0; }\n"
                 "QTabBar::tab { background: transparent; color: %1; border: 1px solid %2; "
                 "padding: 6px 16px; min-height: 24px; margin: 4px 0px; }\n"
                 "QTabBar::tab:first { border-top-left-radius: 8px; "
                 "border-bottom-left-radius: 8px; }\n"
                 "QTabBar::tab:last { border-top-right-radius: 8px; "
                 "border-bottom-right-radius: 8px; }\n"
                 "QTabBar::tab:!first { border-left: none; }\n"
                 "QTabBar::tab:selected { background: %3; font-weight: 600; }\n")
          .arg(css(schemeOnSurface), css(schemePrimary), css(schemePrimaryContainer));
    case ThemedWidget::spinBox: {
      // Every spin box, date and time field: the dialog's surface with a rounded outline; flat
      // step buttons with arrows in the text colour of the theme.
      return QStringLiteral(
                 "QAbstractSpinBox, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QTimeEdit, QDateEdit "
                 "{ background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                 "padding: 6px 8px; min-height: 24px; selection-background-color: %4; "
                 "selection-color: %5; }\n"
                 "QAbstractSpinBox:focus { border: 2px solid %4; }\n"
                 "QAbstractSpinBox:disabled { color: %6; }\n"
                 "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { border: none; "
                 "background: transparent; width: 24px; }\n"
                 "QAbstractSpinBox::up-button { subcontrol-origin: border; "
                 "subcontrol-position: top right; }\n"
                 "QAbstractSpinBox::down-button { subcontrol-origin: border; "
                 "subcontrol-position: bottom right; }\n"
                 "QAbstractSpinBox::up-arrow { image: url(%7); width: 20px; height: 20px; }\n"
                 "QAbstractSpinBox::down-arrow { image: url(%8); width: 20px; height: 20px; }\n")
          .arg(css(dialogSurface), css(schemeOnSurface), css(dividerColor), css(schemePrimary),
               css(onPrimary), css(disabledButtonText()), controlImage(QStringLiteral("spin_up")),
               controlImage(QStringLiteral("spin_down")));
    }
    case ThemedWidget::calendar: {
      // The month grid and its navigation bar on the dialog's surface; the chosen day in the
      // accent colour. The day names and the weekends take the text colour (ThemedWidgets).
      return QStringLiteral(
                 "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }\n"
                 "QCalendarWidget QToolButton { color: %2; background: transparent; border: none; "
                 "border-radius: 8px; padding: 4px 8px; font-weight: 600; }\n"
                 "QCalendarWidget QToolButton:hover { background: %3; }\n"
                 "QCalendarWidget QToolButton::menu-indicator { image: none; }\n"
                 "QCalendarWidget QToolButton#qt_calendar_prevmonth { qproperty-icon: url(%8); }\n"
                 "QCalendarWidget QToolButton#qt_calendar_nextmonth { qproperty-icon: url(%9); }\n"
                 "QCalendarWidget QMenu { background: %6; color: %2; }\n"
                 "QCalendarWidget QAbstractItemView { background: %1; color: %2; outline: none; "
                 "selection-background-color: %4; selection-color: %5; border: none; }\n"
                 "QCalendarWidget QAbstractItemView:disabled { color: %7; }\n")
          .arg(css(dialogSurface), css(schemeOnSurface), css(listRowSelected), css(schemePrimary),
               css(onPrimary), css(popupMenuBackground), css(disabledButtonText()),
               controlImage(QStringLiteral("month_left")),
               controlImage(QStringLiteral("month_right")));
    }
    case ThemedWidget::comboBox: {
      // An outlined field as the text fields draw it; without a frame (a bar's sort choice)
      // only its text and arrow. The list it opens is a menu of the theme.
      QColor outline = schemeOnSurface;
      outline.setAlphaF(0.38);
      return QStringLiteral(
                 "QComboBox { background: palette(base); color: %1; border: 1px solid %2; "
                 "border-radius: 4px; padding: 0px 8px 0px 12px; }\n"
                 "QComboBox:focus, QComboBox:on { border-color: %3; }\n"
                 "QComboBox:disabled { color: %4; border-color: %5; }\n"
                 "QComboBox[frame=\"false\"] { background: transparent; border: none; padding: 0px "
                 "4px; }\n"
                 "QComboBox QAbstractItemView { background: %6; color: %1; border: 1px solid %7; "
                 "selection-background-color: %8; selection-color: %1; outline: none; }\n")
          .arg(css(schemeOnSurface), css(outline), css(schemePrimary), css(disabledButtonText()),
               css(disabledButtonFill()), css(popupMenuBackground), css(popupMenuBorder),
               css(listRowSelected));
    }
    case ThemedWidget::progressBar:
      // A thin track in the container tint with the primary colour's share; its text, when it
      // shows one, in the on-surface colour.
      return QStringLiteral(
                 "QProgressBar { background: %1; color: %2; border: none; border-radius: 3px; "
                 "text-align: center; }\n"
                 "QProgressBar::chunk { background: %3; border-radius: 3px; }\n")
          .arg(css(surfaceContainerHighest), css(schemeOnSurface), css(schemePrimary));
    case ThemedWidget::button:
      break;
  }
  // Buttons: raised (every push button unless it says otherwise), outlined, and flat text
  // buttons; disabled ones of each kind in the scheme's on-surface colour, faded, so they read as
  // disabled on the page of either theme.
  const QString raised = QStringLiteral(
                             "background: %1; color: white; border: none; "
                             "border-radius: 20px; padding: 0px 24px; "
                             "min-height: 40px; font-weight: 500;")
                             .arg(css(schemePrimary));
  const QString flatText = QStringLiteral(
      "background: transparent; color: %1; border: none; "
      "border-radius: 20px; padding: 0px 12px; "
      "min-height: 40px; font-weight: 500;");
  QString s;
  s += QStringLiteral("QPushButton { %1 }\n").arg(raised);
  s += QStringLiteral("QPushButton[flat=\"true\"] { %1 }\n").arg(flatText.arg(css(schemePrimary)));
  s += QStringLiteral("QPushButton[buttonType=\"defaultButton\"] { %1 }\n").arg(raised);
  s += QStringLiteral(
           "QPushButton[buttonType=\"alertButton\"] { background: transparent; "
           "color: %1; border: 1px solid %1; border-radius: 20px; padding: 0px 24px; "
           "min-height: 38px; font-weight: 500; }\n")
           .arg(css(schemePrimary));
  s += QStringLiteral("QPushButton[buttonType=\"destructiveButton\"] { %1 }\n")
           .arg(flatText.arg(css(CustomColors::red())));
  s += QStringLiteral("QPushButton:disabled { background: %1; color: %2; }\n")
           .arg(css(disabledButtonFill()), css(disabledButtonText()));
  s += QStringLiteral(
           "QPushButton[flat=\"true\"]:disabled, "
           "QPushButton[buttonType=\"destructiveButton\"]:disabled { "
           "background: transparent; color: %1; }\n")
           .arg(css(disabledButtonText()));
  s += QStringLiteral(
           "QPushButton[buttonType=\"alertButton\"]:disabled { background: transparent; "
           "color: %1; border: 1px solid %2; }\n")
           .arg(css(disabledButtonText()), css(disabledButtonFill()));
  return s;
}

QColor MervoTheme::disabledButtonFill() const {
  QColor color = schemeOnSurface;
  color.setAlphaF(0.12);
  return color;
}

QColor MervoTheme::disabledButtonText() const {
  QColor color = schemeOnSurface;
  color.setAlphaF(0.38);
  return color;
}

const MervoTheme& mervoBaseLightTheme() {
  auto& theme = baseLight();
  if (!theme) theme = std::make_unique<MervoTheme>(buildBase(Brightness::light));
  return *theme;
}

const MervoTheme& mervoBaseDarkTheme() {
  auto& theme = baseDark();
  if (!theme) theme = std::make_unique<MervoTheme>(buildBase(Brightness::dark));
  return *theme;
}

MervoTheme mervoLightTheme() {
  return withText(mervoBaseLightTheme());
}

MervoTheme mervoDarkTheme() {
  return withText(mervoBaseDarkTheme());
}

void setTextThemeProvider(std::function<TextTheme()> provider) {
  textThemeProvider() = std::move(provider);
}

TextTheme currentTextTheme() {
  const auto& provider = textThemeProvider();
  return provider ? provider() : TextTheme{};
}

void resetBaseThemesForTests() {
  baseLight().reset();
  baseDark().reset();
}

}  // namespace mervo
