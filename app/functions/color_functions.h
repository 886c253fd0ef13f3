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

// A CSS-style hexadecimal colour: nothing for nothing; a text of 6 or 7 characters gets "ff"
// (full opacity) in front, then the first "#" is removed and the rest is read as a hexadecimal
// number (an optional sign, then digits) whose low 32 bits are the ARGB value. So "#12AB34" and
// "12AB34" give 0xFF12AB34 and "#8012AB34" gives 0x8012AB34. Text that is not hexadecimal
// throws FormatError.
std::optional<QColor> colorFromCssColor(const std::optional<QString>& text);

}  // namespace mervo
