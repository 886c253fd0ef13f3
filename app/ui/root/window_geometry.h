// The main window's stored geometry and the options the window is first shown with.
#pragma once

#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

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

// Where the window goes on a screen: `frameTopLeft` is the top-left corner of the frame (what
// QWidget::move takes), `size` and `minimumSize` are those of the window without its frame.
struct WindowPlacement {
  QPoint frameTopLeft;
  QSize size;
  QSize minimumSize;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The options fitted into a screen's available area: the size (and the minimum size) shrink to
// what the area holds with the frame, a centred window is centred in the area, and a stored
// position is moved just far enough for the whole frame to lie inside it.
WindowPlacement placeWindow(const WindowOptions& options, const QRect& available,
                            const QMargins& frame);

// Sizes and places the window by the options on the screen that holds the stored position (the
// primary screen when none does, or when the window is centred), with its present frame.
void placeWindowOnScreen(QWidget* window, const WindowOptions& options);
// Fits a shown window into its screen's available area again, now that its frame is known; a
// window that lies inside it, or is maximised or full screen, is left alone.
void keepWindowOnScreen(QWidget* window);

// The doubles of the application-wide preference store (which must be initialised).
DoublePreferences& applicationDoublePreferences();

}  // namespace mervo
