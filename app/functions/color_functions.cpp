/*
 * Converts colours to and from text. Both readers share one digit parser, which is told the base
 * and whether "0x" is accepted. They differ on malformed text: one returns nothing, the CSS reader
 * throws.
 */
#include "functions/color_functions.h"

#include "functions/errors.h"

namespace mervo {
namespace {

int digitValue(QChar c, quint32 base) {
  const char16_t u = c.unicode();
  int value = -1;
  if (u >= u'0' && u <= u'9') {
    value = u - u'0';
  } else if (u >= u'a' && u <= u'f') {
    value = u - u'a' + 10;
  } else if (u >= u'A' && u <= u'F') {
    value = u - u'A' + 10;
  }
  // The base decides here: 'a' is 10, refused in base 10 and accepted in base 16.
  return value >= 0 && quint32(value) < base ? value : -1;
}

// Unsigned arithmetic wraps modulo 2^32, which keeps exactly the low 32 bits of a number of
// any length (and of its negation).
std::optional<quint32> parseLow32Bits(QStringView text, bool allowHexPrefix = true,
                                      quint32 defaultBase = 10) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  quint32 base = defaultBase;
  // Looked for after the sign, so "-0x1" is read; only a lower-case x counts.
  if (allowHexPrefix && text.sliced(i).startsWith(u"0x")) {
    base = 16;
    i += 2;
  }
  // Reached by empty text, a lone sign or a bare "0x", none of which is a number.
  if (i == text.size()) return std::nullopt;
  quint32 value = 0;
  for (; i < text.size(); ++i) {
    const int digit = digitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    value = value * base + quint32(digit);
  }
  // "-1" becomes 4294967295, which is 0xFFFFFFFF, opaque white.
  return negative ? 0u - value : value;
}

}  // namespace

std::optional<QString> colorToString(const std::optional<QColor>& color) {
  if (!color || !color->isValid()) return std::nullopt;
  return QString::number(color->rgba());
}

std::optional<QColor> colorFromString(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const auto argb = parseLow32Bits(*text);
  if (!argb) return std::nullopt;
  return QColor::fromRgba(*argb);
}

std::optional<QColor> colorFromCssColor(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString hex = *text;
  // The length is taken with the "#" still in place: "#12AB34" has 7 characters, becomes
  // "ff#12AB34" and then "ff12AB34". "#8012AB34" has 9 and keeps its own alpha.
  if (hex.size() == 6 || hex.size() == 7) hex.prepend(QStringLiteral("ff"));
  const qsizetype hash = hex.indexOf(QLatin1Char('#'));
  if (hash >= 0) hex.remove(hash, 1);
  const auto argb = parseLow32Bits(hex, false, 16);
  if (!argb) throw FormatError(QStringLiteral("colorFromCssColor: not a hexadecimal colour"));
  return QColor::fromRgba(*argb);
}

}  // namespace mervo
