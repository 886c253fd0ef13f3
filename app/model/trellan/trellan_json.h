// The reading rules of the module's stored JSON form, the converters of ids and dates that the
// server mapping relies on as well, and the text form of any JSON value.
//
// Rules (a missing key and null mean the same):
//   integer        a number, a real truncated; nothing when missing; else a type error
//   text           a text; empty (or nothing, where optional) when missing; else a type error
//   boolean        true or false; false when missing; else a type error
//   number         a number, its kind kept; nothing when missing; else a type error
//   enumeration    a number equal to a stored number (2.0 counts as 2); the default when
//                  missing; else an argument error naming the value and the stored numbers
//   date-time      an ISO-8601 text; nothing for anything else, never an error
//   strict list    an array of objects, each decoded; empty when missing; else a type error
//   lenient list   an array, non-objects skipped; empty for anything that is not an array
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/trellan/trellan_enums.h"
#include "model/trellan/trellan_errors.h"
#include "model/trellan/trellan_number.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

namespace mervo::trellan {

// The JSON kind: "array", "object", "string", "number", "boolean" or "null".
QString jsonTypeName(const Json& value);
// The value converted to text the way the module's texts print it: 3, 3.0, true, null,
// [1, 2], {a: 1}; a text is itself.
QString jsonTextForm(const Json& value);

// A JSON null, for keys that are missing.
const Json& jsonNull();

[[noreturn]] void throwTypeError(std::string_view key, const char* expected, const Json* found);

// Enumeration rule on one value (null gives the fallback).
template <TrellanNumberedEnum E>
E enumFromJson(const Json& value, E fallback) {
  if (value.is_null()) return fallback;
  if (value.is_number()) {
    const auto number = TrellanNumber::fromJson(value);
    const double d = number->toDouble();
    if (number->isInteger() || d == double(qint64(d))) {
      if (const auto v = number->toInteger(); v && double(*v) == d) {
        if (const auto e = fromStoredNumber<E>(*v)) return *e;
      }
    }
  }
  throw TrellanArgumentError(QLatin1Char('`') + jsonTextForm(value) +
                             QStringLiteral("` is not one of the supported values: ") +
                             supportedStoredNumbers<E>());
}

// The rules over one JSON object. Keeps a reference: the object must outlive the reader.
class TrellanJsonReader {
 public:
  // A type error when the value is not an object.
  explicit TrellanJsonReader(const Json& json);
  TrellanJsonReader(Json&&) = delete;

  const Json& json() const { return _json; }
  // Null for a missing key.
  const Json& value(std::string_view key) const;
  bool has(std::string_view key) const { return !value(key).is_null(); }

  std::optional<qint64> integer(std::string_view key) const;
  qint64 requiredInteger(std::string_view key) const;
  QString text(std::string_view key) const;
  std::optional<QString> optText(std::string_view key) const;
  QString requiredText(std::string_view key) const;
  // Any value in its text form; empty when missing.
  QString anyText(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<TrellanNumber> number(std::string_view key) const;
  std::optional<DateTime> dateTime(std::string_view key) const;

  template <TrellanNumberedEnum E>
  E enumeration(std::string_view key, E fallback) const {
    return enumFromJson(value(key), fallback);
  }

  template <typename T>
  std::vector<T> strictList(std::string_view key, T (*decode)(const Json&)) const {
    std::vector<T> out;
    const Json& list = value(key);
    if (list.is_null()) return out;
    if (!list.is_array()) throwTypeError(key, "a list", &list);
    for (const Json& item : list) {
      if (!item.is_object()) throwTypeError(key, "a list of objects", &item);
      out.push_back(decode(item));
    }
    return out;
  }
  QStringList strictTextList(std::string_view key) const;

 private:
  const Json& _json;
};

// Lenient list rule on one value.
template <typename T>
std::vector<T> lenientListOf(const Json& list, T (*decode)(const Json&)) {
  std::vector<T> out;
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (item.is_object()) out.push_back(decode(item));
  }
  return out;
}

// Integer rule on one value (nothing for null).
std::optional<qint64> integerFromJson(std::string_view key, const Json& value);
// A list of records as an array of their stored forms.
template <typename T>
Json listToJson(const std::vector<T>& items) {
  Json array = Json::array();
  for (const T& item : items) array.push_back(item.toJson());
  return array;
}

// A decimal integer with an optional sign, blanks around it allowed.
std::optional<qint64> parseDecimalInteger(const QString& text);

// Nothing for null; an integer stays (a real is not an id); a text is parsed as a decimal
// integer; an object gives the id of its "id"; anything else nothing.
std::optional<qint64> _idFromJson(const Json& value);
// An array gives the ids of its items (items without one dropped); another non-null value a
// one-item list when it yields an id.
std::vector<qint64> _idListFromJson(const Json& value);
// The date-time rule.
std::optional<DateTime> _dateTimeFromJson(const Json& value);
// ISO text with milliseconds (and microseconds when not zero), "Z" for UTC; null for nothing.
Json _dateTimeToJson(const std::optional<DateTime>& value);
// The number as it is, or null.
Json _numberToJson(const std::optional<TrellanNumber>& value);
// "YYYY-MM-DD" from the value's own calendar fields; the time of day is not written.
QString _dateToJson(const DateTime& value);

}  // namespace mervo::trellan
