// The main window's stored geometry and the options the window is first shown with.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

inline const QString kWindowWidth = QStringLiteral("kWindowWidth");
inline const QString kWindowHeight = QStringLiteral("kWindowHeight");
inline const QString kWindowDx = QStringLiteral("kWindowDx");
inline const QString kWindowDy = QStringLiteral("kWindowDy");

// The doubles of the application-wide preference store.
class DoublePreferences {
 public:
  virtual ~DoublePreferences() = default;
  virtual std::optional<double> getDouble(const QString& key) const = 0;
  virtual QCoro::Task<bool> setDouble(QString key, double value) = 0;
};

struct WindowOptions {
  QSizeF size{1536, 1024};
  QSizeF minimumSize{768, 512};
  // Set only when both edges are stored; otherwise the window is centred.
  std::optional<QPointF> position;
  bool centred() const { return !position.has_value(); }
};

WindowOptions windowOptionsFrom(const DoublePreferences& preferences);

// The doubles of the application-wide preference store (which must be initialised).
DoublePreferences& applicationDoublePreferences();

}  // namespace mervo
