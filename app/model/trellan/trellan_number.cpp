/*
 * Moves numbers between JSON, double, qint64 and text while remembering whether each was an
 * integer or a real. The conversions branch on the alternative held in the variant, so an integer
 * reaches JSON and text without passing through a double and losing digits.
 */
#include "model/trellan/trellan_number.h"

#include "functions/number_text.h"

#include <cmath>
#include <limits>

namespace mervo::trellan {

std::optional<TrellanNumber> TrellanNumber::fromJson(const nlohmann::ordered_json& value) {
  // is_number_integer() is also true for unsigned values, which need the range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return integer(value.get<qint64>());
  }
  if (value.is_number_unsigned()) {
    const auto u = value.get<quint64>();
    if (u <= quint64(std::numeric_limits<qint64>::max())) return integer(qint64(u));
    // Such a value may be rounded: 18446744073709551615 becomes 18446744073709551616.0.
    return real(double(u));
  }
  if (value.is_number_float()) return real(value.get<double>());
  return std::nullopt;
}

double TrellanNumber::toDouble() const {
  if (const auto* i = std::get_if<qint64>(&_value)) return double(*i);
  return std::get<double>(_value);
}

std::optional<qint64> TrellanNumber::toInteger() const {
  if (const auto* i = std::get_if<qint64>(&_value)) return *i;
  const double d = std::trunc(std::get<double>(_value));
  // 2^63 itself is out of range; every double below it converts exactly.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
    return std::nullopt;
  }
  return qint64(d);
}

nlohmann::ordered_json TrellanNumber::toJson() const {
  if (const auto* i = std::get_if<qint64>(&_value)) return *i;
  return std::get<double>(_value);
}

QString TrellanNumber::toText() const {
  if (const auto* i = std::get_if<qint64>(&_value)) return QString::number(*i);
  return doubleToText(std::get<double>(_value));
}

}  // namespace mervo::trellan
