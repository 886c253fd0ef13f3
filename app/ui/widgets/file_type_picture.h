// File-type pictures drawn at the size they are shown: a page with a folded corner and, for a
// known type, a band in the type's colour that names it. A type without a picture of its own gets
// the bare page, so that no file claims to be a document of a kind it is not.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

class QPainter;
class QRectF;

namespace mervo {

struct FileTypeLook {
  QString label;               // upper case, empty for the bare page
  std::optional<QColor> band;  // none for the bare page
};

// Draws the picture into the square `box`.
void paintFileTypePicture(QPainter& painter, const QRectF& box, const FileTypeLook& look);
// The picture as a pixmap of `side` logical pixels at the device pixel ratio `ratio`.
QPixmap fileTypePixmap(const FileTypeLook& look, int side, qreal ratio = 1.0);

}  // namespace mervo
