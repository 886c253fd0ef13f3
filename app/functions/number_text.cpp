/*
 * Formats a double by taking the shortest scientific digits from std::to_chars, splitting them
 * into a digit string and a decimal exponent, and setting the point, the filling zeros or the
 * exponent itself.
 */
#include "functions/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace mervo {

QString doubleToText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value))
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
  const bool negative = std::signbit(value);
  // -0.0 compares equal to 0, so its sign comes from signbit; zero must leave here because the
  // layouts below expect a nonzero leading digit.
  if (value == 0) return negative ? QStringLiteral("-0.0") : QStringLiteral("0.0");

  // The shortest digits come from the scientific form "d.ddde±x"; the layout is ours.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  const auto e = scientific.find('e');
  std::string digits = scientific.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
  const int exponent = std::stoi(scientific.substr(e + 1));

  std::string text;
  if (exponent >= 21 || exponent < -6) {
    text = digits.substr(0, 1);
    if (digits.size() > 1) text += '.' + digits.substr(1);
    text += 'e';
    text += exponent < 0 ? '-' : '+';
    text += std::to_string(std::abs(exponent));
  } else if (exponent >= 0) {
    // 1200 gives digits "12" and exponent 3, so two zeros are added for "1200.0"; 1234.5 gives
    // "12345" and is cut after four digits.
    const auto integral = std::size_t(exponent) + 1;
    if (digits.size() <= integral) {
      text = digits + std::string(integral - digits.size(), '0') + ".0";
    } else {
      text = digits.substr(0, integral) + '.' + digits.substr(integral);
    }
  } else {
    // 0.00012 has digits "12" and exponent -4, hence three zeros after the point.
    text = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
  }
  if (negative) text.insert(text.begin(), '-');
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace mervo
