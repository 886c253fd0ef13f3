// A number of the module's records: an integer or a real, and it keeps its kind, so that an
// integer budget is written 12 and a real one 12.0.
#pragma once

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

namespace mervo::trellan {

class TrellanNumber {
 public:
  constexpr TrellanNumber() = default;
  static TrellanNumber integer(qint64 value) { return TrellanNumber(value); }
  static TrellanNumber real(double value) { return TrellanNumber(value); }
  // A JSON number as it is (an unsigned value beyond 64 signed bits becomes a real); nothing
  // for any other value.
  static std::optional<TrellanNumber> fromJson(const nlohmann::ordered_json& value);

  bool isInteger() const { return std::holds_alternative<qint64>(_value); }
  double toDouble() const;
  // Reals are truncated; nothing when a real is beyond 64 bits or not finite.
  std::optional<qint64> toInteger() const;

  nlohmann::ordered_json toJson() const;
  // "12", "12.0", "12.5".
  QString toText() const;

  // Same kind and same value.
  friend bool operator==(const TrellanNumber&, const TrellanNumber&) = default;

 private:
  explicit TrellanNumber(qint64 value) : _value(value) {}
  explicit TrellanNumber(double value) : _value(value) {}

  std::variant<qint64, double> _value{qint64(0)};
};

}  // namespace mervo::trellan
