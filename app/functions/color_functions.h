// The text form of a colour in stored JSON: the decimal digits of its 32-bit ARGB value.
#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace mervo {

// Nothing for nothing (an invalid QColor counts as nothing); else e.g. "4294901760" for opaque
// red.
std::optional<QString> colorToString(const std::optional<QColor>& color);

// Reads an optional sign followed by decimal digits, or by "0x" and hexadecimal digits; the low
// 32 bits are the ARGB value (higher bits are ignored). Anything else gives nothing.
std::optional<QColor> colorFromString(const std::optional<QString>& text);

}  // namespace mervo
