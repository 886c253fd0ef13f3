// Anti-aliased fills painted in short horizontal bands. Qt's raster engine splits a fill of many
// spans (a shape taller than a few dozen rows) over QThreadPool::globalInstance() and waits for
// the parts in the middle of the paint: waking those threads, and on a busy machine waiting for
// a core for them, costs a frame more than the fill itself. A band keeps each fill below that
// split, so the fill runs on the painting thread alone.
#pragma once

#include <QBrush>

class QPainter;
class QPainterPath;

namespace mervo {

// At most this many rows per fill.
inline constexpr int kFillBandRows = 16;

// The same pixels as painter.fillPath(path, brush), filled band by band within the painter's
// clip.
void fillPathInBands(QPainter& painter, const QPainterPath& path, const QBrush& brush);

}  // namespace mervo
