// The module's icons: outlined glyphs read by their published names.
#pragma once

#include "ui/theme/platform_icons.h"

#include <QColor>
#include <QString>

#include <optional>

class QPainter;
class QRectF;
class QWidget;

namespace mervo::trellan {

// The description of an outlined glyph (no glyph for an unknown name).
IconSpec outlinedSpec(const QString& glyphName, const QColor& color, double size);
// An icon view of an outlined glyph; objectName "icon_<name>".
IconView* outlinedIcon(const QString& glyphName, const QColor& color, double size,
                       QWidget* parent = nullptr);
void paintOutlined(QPainter& painter, const QRectF& box, const QString& glyphName,
                   const QColor& color, double size);
QIcon outlinedQIcon(const QString& glyphName, const QColor& color, double size);

// The glyph of a potential effect's icon name; sparkles for any name not in the table.
QString trellanEffectIcon(const QString& iconName);
// The glyph of a multi-select item's icon name; nothing for a name not in the table.
std::optional<QString> _resolveIcon(const QString& iconName);

}  // namespace mervo::trellan
