#include "ui/theme/themed_widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTextCharFormat>
#include <QToolBar>
#include <QWidget>

namespace mervo {
namespace {

// A composed sheet starts with this; the widget's own part is kept beside it, as it was given.
constexpr QLatin1StringView kComposed("/* theme */\n");
constexpr const char* kOwnSheet = "_mervo_ownStyleSheet";

QString composed(const QString& theme, const QString& own) {
  if (theme.isEmpty()) return own;
  QString sheet = kComposed + theme;
  if (own.trimmed().isEmpty()) return sheet;
  // The widget's own rules come last, so that they win over the theme's of equal weight. Bare
  // declarations apply to the widget (and what it holds), as they would alone.
  if (own.contains(QLatin1Char('{'))) return sheet + QLatin1Char('\n') + own;
  return sheet + QStringLiteral("\n* { ") + own + QStringLiteral(" }");
}

}  // namespace

std::optional<ThemedWidget> themedWidgetKind(const QWidget* widget) {
  if (qobject_cast<const QPushButton*>(widget)) return ThemedWidget::button;
  if (qobject_cast<const QMenu*>(widget)) return ThemedWidget::menu;
  if (qobject_cast<const QToolBar*>(widget)) return ThemedWidget::appBar;
  if (qobject_cast<const QTabBar*>(widget)) return ThemedWidget::tabBar;
  if (qobject_cast<const QAbstractSpinBox*>(widget)) return ThemedWidget::spinBox;
  if (qobject_cast<const QCalendarWidget*>(widget)) return ThemedWidget::calendar;
  if (qobject_cast<const QComboBox*>(widget)) return ThemedWidget::comboBox;
  if (qobject_cast<const QProgressBar*>(widget)) return ThemedWidget::progressBar;
  const QString& name = widget->objectName();
  if (name.isEmpty()) return std::nullopt;
  if (name == QLatin1String("appBar")) return ThemedWidget::appBar;
  if (name == QLatin1String("bottomBar")) return ThemedWidget::bottomBar;
  if (name == QLatin1String("card")) return ThemedWidget::card;
  return std::nullopt;
}

ThemedWidgets& ThemedWidgets::instance() {
  static auto* widgets = new ThemedWidgets;  // outlives the application's widgets
  return *widgets;
}

void ThemedWidgets::setTheme(const MervoTheme& theme) {
  _calendarInk = theme.schemeOnSurface;
  Sheets sheets;
  for (int kind = 0; kind < kThemedWidgetKinds; ++kind) {
    sheets[std::size_t(kind)] = theme.styleSheetFor(ThemedWidget(kind));
  }
  setSheets(std::move(sheets));
}

void ThemedWidgets::setSheets(Sheets sheets) {
  if (qApp && _installedOn != qApp) {
    // Polish comes once, before a widget is first shown; a style change follows every sheet
    // its own code sets.
    qApp->installEventFilter(this);
    _installedOn = qApp;
  }
  if (sheets == _sheets) return;
  _sheets = std::move(sheets);
  // A restyled widget may rebuild what it holds: the ones to restyle are taken first, guarded.
  QList<QPointer<QWidget>> themed;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (themedWidgetKind(widget)) themed << widget;
  }
  for (const QPointer<QWidget>& widget : themed) {
    if (widget) style(widget);
  }
}

QString ThemedWidgets::ownStyleSheet(const QWidget* widget) {
  const QString sheet = widget->styleSheet();
  if (!sheet.startsWith(kComposed)) return sheet;
  return widget->property(kOwnSheet).toString();
}

bool ThemedWidgets::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Polish || type == QEvent::StyleChange) && !_styling &&
      watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (themedWidgetKind(widget)) style(widget);
  }
  return false;
}

void ThemedWidgets::style(QWidget* widget) {
  const std::optional<ThemedWidget> kind = themedWidgetKind(widget);
  if (!kind) return;
  const QString sheet = widget->styleSheet();
  const QString own = ownStyleSheet(widget);
  const QString next = composed(_sheets[std::size_t(*kind)], own);
  if (next == sheet) return;
  QScopedValueRollback guard(_styling, true);
  widget->setProperty(kOwnSheet, next.startsWith(kComposed) ? QVariant(own) : QVariant());
  widget->setStyleSheet(next);
  if (auto* calendar = qobject_cast<QCalendarWidget*>(widget); calendar && _calendarInk.isValid()) {
    QTextCharFormat header;
    header.setForeground(_calendarInk);
    header.setFontWeight(QFont::DemiBold);
    calendar->setHeaderTextFormat(header);
    QTextCharFormat weekend;
    weekend.setForeground(_calendarInk);
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
  }
}

}  // namespace mervo
