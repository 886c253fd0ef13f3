// The theme's style sheets, set on the few widgets they style (menus, app bars, the bottom bar,
// cards, push buttons, spin boxes, calendars) rather than on the application. An application-wide
// sheet puts every widget under the style sheet engine: each widget built, or moved to another
// parent, is then restyled, which cost more than building it.
#pragma once

#include "ui/theme/mervo_theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

class QWidget;

namespace mervo {

// Which of the theme's sheets styles `widget`, if any.
std::optional<ThemedWidget> themedWidgetKind(const QWidget* widget);

class ThemedWidgets final : public QObject {
 public:
  using Sheets = std::array<QString, kThemedWidgetKinds>;

  static ThemedWidgets& instance();

  // Widgets polished from now on take the theme's sheets; those styled already take the new ones.
  void setTheme(const MervoTheme& theme);
  const Sheets& sheets() const { return _sheets; }
  void setSheets(Sheets sheets);

  // The sheet the widget's own code gave it, without the theme's part before it.
  static QString ownStyleSheet(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ThemedWidgets() = default;
  void style(QWidget* widget);

  Sheets _sheets;
  // What a calendar's day names and weekends are written in; a sheet cannot reach them.
  QColor _calendarInk;
  QPointer<QCoreApplication> _installedOn;
  bool _styling = false;
};

}  // namespace mervo
