// The mark a stand-in widget carries (a placeholder drawn until the real screen is installed),
// so that a screenshot can tell a placeholder from what a user would see.
#pragma once

#include <QString>
#include <QWidget>

namespace mervo {

inline constexpr char kStandInProperty[] = "mervoStandIn";

// Marks `widget` as the stand-in `name` (the screen it stands in for) and returns it.
template <typename W>
W* markStandIn(W* widget, const QString& name) {
  widget->setProperty(kStandInProperty, name);
  return widget;
}

// The name of the stand-in `widget` is, or an empty text for a real screen.
inline QString standInName(const QWidget* widget) {
  return widget->property(kStandInProperty).toString();
}

}  // namespace mervo
