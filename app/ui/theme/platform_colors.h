// The palette: named colours of one brightness, the colour rules that carry meaning (a name's
// initial, trust, online status, tenant) and the company colours of the current account.
#pragma once

#include "model/app_theme.h"
#include "model/trust_status.h"

#include <QColor>
#include <QLinearGradient>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace mervo {

class Contact;
enum class OnlineStatus;

// The company colour theme of the current account. Read at every call: nothing derived from it
// is cached.
class CustomColors {
 public:
  static CustomColors& instance();

  const AppTheme& theme() const { return _theme; }
  // Replaced as a whole.
  void setTheme(AppTheme theme) { _theme = std::move(theme); }
  // The theme without a company: "ORVANO" with the product's colours.
  static AppTheme defaultTheme();

  QColor accentColor() const;
  QColor darkAccentColor() const;
  QColor mervoBubble() const;
  QColor trustUnknown() const;
  QColor trustUntrusted() const;
  QColor trustMessageExchanged() const;
  QColor trustVerified() const;

  // The fixed colours, the same as the palette's.
  static QColor white() { return QColor::fromRgba(0xFFFFFFFF); }
  static QColor black() { return QColor::fromRgba(0xFF000000); }
  static QColor navyBlue() { return QColor::fromRgba(0xFF0C479D); }
  static QColor mervoColor() { return QColor::fromRgba(0xFF17B796); }
  static QColor mervoDarkColor() { return QColor::fromRgba(0xFF129177); }
  static QColor lightBlack() { return QColor::fromRgba(0xFF1C1C1C); }
  static QColor gray0() { return QColor::fromRgba(0xFFF9FAFB); }
  static QColor gray1() { return QColor::fromRgba(0xFFF4F5F7); }
  static QColor gray2() { return QColor::fromRgba(0xFFE6E8EB); }
  static QColor gray3() { return QColor::fromRgba(0xFFD2D5D9); }
  static QColor gray4() { return QColor::fromRgba(0xFFB6BABF); }
  static QColor gray5() { return QColor::fromRgba(0xFF9DA1A6); }
  static QColor gray6() { return QColor::fromRgba(0xFF6B6E73); }
  static QColor gray7() { return QColor::fromRgba(0xFF393C40); }
  static QColor gray8() { return QColor::fromRgba(0xFF232323); }
  static QColor gray9() { return QColor::fromRgba(0xFF0F0F0F); }
  static QColor blue() { return QColor::fromRgba(0xFF2196F3); }
  static QColor green() { return QColor::fromRgba(0xFF4CAF50); }
  static QColor yellow() { return QColor::fromRgba(0xFFFFEB3B); }
  static QColor orange() { return QColor::fromRgba(0xFFFF9800); }
  static QColor red() { return QColor::fromRgba(0xFFF44336); }
  static QColor darkYellow() { return QColor::fromRgba(0xFFF8C742); }
  static QColor darkRed() { return QColor::fromRgba(0xFFCD3530); }

  static void resetForTests();

 private:
  CustomColors() : _theme(defaultTheme()) {}
  AppTheme _theme;
};

// The palette of the light brightness; a plain object behaves as the light palette.
class PlatformColors {
 public:
  virtual ~PlatformColors() = default;
  virtual bool isDark() const { return false; }

  QColor white() const { return CustomColors::white(); }
  QColor black() const { return CustomColors::black(); }
  QColor navyBlue() const { return CustomColors::navyBlue(); }
  QColor mervoColor() const { return CustomColors::mervoColor(); }
  QColor mervoIDColor() const { return QColor::fromRgba(0xFF17B796); }
  QColor mervoDarkColor() const { return CustomColors::mervoDarkColor(); }
  QColor mervoBubble() const { return CustomColors::instance().mervoBubble(); }
  QColor accentColor() const { return CustomColors::instance().accentColor(); }
  QColor darkAccentColor() const { return CustomColors::instance().darkAccentColor(); }
  // The company accent, not the company theme's seed colours.
  QColor seedColor() const { return CustomColors::instance().accentColor(); }
  QColor darkSeedColor() const { return CustomColors::instance().accentColor(); }
  QColor primaryColor() const { return CustomColors::gray2(); }
  QColor blue() const { return CustomColors::blue(); }
  QColor green() const { return CustomColors::green(); }
  QColor yellow() const { return CustomColors::yellow(); }
  QColor orange() const { return CustomColors::orange(); }
  QColor red() const { return CustomColors::red(); }
  QColor darkYellow() const { return CustomColors::darkYellow(); }
  QColor darkRed() const { return CustomColors::darkRed(); }
  QColor gray0() const { return CustomColors::gray0(); }
  QColor gray1() const { return CustomColors::gray1(); }
  QColor gray2() const { return CustomColors::gray2(); }
  QColor gray3() const { return CustomColors::gray3(); }
  QColor gray4() const { return CustomColors::gray4(); }
  QColor gray5() const { return CustomColors::gray5(); }
  QColor gray6() const { return CustomColors::gray6(); }
  QColor gray7() const { return CustomColors::gray7(); }
  QColor gray8() const { return CustomColors::gray8(); }
  QColor gray9() const { return CustomColors::gray9(); }
  QColor lightBlack() const { return CustomColors::lightBlack(); }
  QColor dividerColor() const;
  QColor messageBylineBackgroundColor() const { return QColor::fromRgba(0x806B6E73); }
  QColor blockUnblockColor() const;
  QColor trustUnknown() const { return CustomColors::instance().trustUnknown(); }
  QColor trustUntrusted() const { return CustomColors::instance().trustUntrusted(); }
  QColor trustMessageExchanged() const { return CustomColors::instance().trustMessageExchanged(); }
  QColor trustVerified() const { return CustomColors::instance().trustVerified(); }

  // Every named colour with its name, in the table's order.
  std::vector<std::pair<QString, QColor>> namedColors() const;

  // The 28 single-character keys; built afresh at each read.
  QMap<QString, QColor> contactInitialColors() const;

  QColor colorForContactInitial(const QString& text) const;
  QColor lighterColorForContactInitial(const QString& text) const;
  // Top centre to bottom centre, in the unit box of its target (object bounding mode).
  QLinearGradient gradientForContactInitials(const QString& text) const;
  // The five colours of the gradient, for tests and painters.
  std::vector<QColor> gradientColorsForContactInitials(const QString& text) const;

  QColor trustColorForTrustStatus(std::optional<TrustStatus> status) const;
  QColor trustColorForContact(const Contact* contact) const;
  QColor onlineStatusColorForStatus(OnlineStatus status) const;
  QColor onlineStatusColorForContact(const Contact* contact) const;
  QColor colorForTenant(const QString& ident) const;
  QColor foregroundColorForTenant(const QString& ident) const;

 protected:
  QColor baseColorForContactInitial(const QString& text) const;
};

class LightThemeColors : public PlatformColors {
 public:
  static const LightThemeColors& instance();
};

class DarkThemeColors : public PlatformColors {
 public:
  static const DarkThemeColors& instance();
  bool isDark() const override { return true; }
};

// The contrast ratio of two opaque colours, from 1 to 21, as the accessibility guidelines
// measure it.
double contrastRatio(const QColor& a, const QColor& b);
// `color` made darker on a light `background` (lighter on a dark one) until it reaches `ratio`.
QColor readableOn(QColor color, const QColor& background, double ratio = 4.5);

}  // namespace mervo
