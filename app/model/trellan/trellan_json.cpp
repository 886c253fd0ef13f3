/*
 * Checks and converts values of a parsed JSON tree into Qt texts, numbers, dates and ids. The
 * reader's methods look a key up through value(), which turns a missing key into one shared null,
 * so they test for null first and for the wrong kind second. The required variants reject null
 * themselves and then hand over to the optional path. Failed checks end in a TrellanTypeError that
 * names the key, while the id and date converters answer an unsuitable value with nothing.
 */
#include "model/trellan/trellan_json.h"

#include "functions/number_text.h"

namespace mervo::trellan {
namespace {

// A null pointer stands for a key that is absent and gives "nothing"; a stored JSON null gives
// "null", without an article.
QString kindForError(const Json* found) {
  if (!found) return QStringLiteral("nothing");
  const QString type = jsonTypeName(*found);
  if (type == QLatin1String("array")) return QStringLiteral("a list");
  if (type == QLatin1String("string")) return QStringLiteral("a text");
  if (type == QLatin1String("object")) return QStringLiteral("an object");
  if (type == QLatin1String("null")) return type;
  return QStringLiteral("a ") + type;
}

// A string_view need not end in a zero byte, so its length is passed along.
QString keyText(std::string_view key) {
  return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

}  // namespace

QString jsonTypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::array:
      return QStringLiteral("array");
    case Json::value_t::object:
      return QStringLiteral("object");
    case Json::value_t::string:
      return QStringLiteral("string");
    case Json::value_t::boolean:
      return QStringLiteral("boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return QStringLiteral("number");
    default:
      return QStringLiteral("null");
  }
}

// Lists and objects are printed by recursion, and texts inside them get no quotes: {"a": ["x", 1]}
// becomes {a: [x, 1]}. The result is therefore not JSON and cannot be parsed back.
QString jsonTextForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return jsonToText(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // fromJson gives nothing only for values that are not numbers, so in these three cases there
      // is a result to dereference.
      return TrellanNumber::fromJson(value)->toText();
    case Json::value_t::array: {
      QString text = QStringLiteral("[");
      bool first = true;
      for (const Json& item : value) {
        if (!first) text += QStringLiteral(", ");
        first = false;
        text += jsonTextForm(item);
      }
      return text + QLatin1Char(']');
    }
    case Json::value_t::object: {
      QString text = QStringLiteral("{");
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) text += QStringLiteral(", ");
        first = false;
        text += jsonToText(it.key()) + QStringLiteral(": ") + jsonTextForm(it.value());
      }
      return text + QLatin1Char('}');
    }
    default:
      return QStringLiteral("null");
  }
}

// The object is static because callers receive it by reference and keep using it after the call
// returns.
const Json& jsonNull() {
  static const Json null;
  return null;
}

// An empty key leaves out the prefix, as for a value that belongs to no key: a list given to the
// reader's constructor yields "expected an object, found a list".
void throwTypeError(std::string_view key, const char* expected, const Json* found) {
  QString message;
  if (!key.empty()) message = QLatin1Char('"') + keyText(key) + QStringLiteral("\": ");
  throw TrellanTypeError(message + QStringLiteral("expected ") + QString::fromLatin1(expected) +
                         QStringLiteral(", found ") + kindForError(found));
}

std::optional<qint64> integerFromJson(std::string_view key, const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) throwTypeError(key, "a number", &value);
  // The fraction is cut towards zero, so 3.9 gives 3 and -3.9 gives -3; a real such as 1e300 gives
  // nothing and ends in the error below.
  const auto integer = TrellanNumber::fromJson(value)->toInteger();
  if (!integer) {
    throw TrellanTypeError(QLatin1Char('"') + keyText(key) +
                           QStringLiteral("\": expected an integer, found a number out of range"));
  }
  return integer;
}

TrellanJsonReader::TrellanJsonReader(const Json& json) : _json(json) {
  if (!json.is_object()) throwTypeError({}, "an object", &json);
}

// The reference points into the object being read or to the shared null, so it must not be kept
// beyond a change to that object.
const Json& TrellanJsonReader::value(std::string_view key) const {
  const auto it = _json.find(key);
  return it == _json.end() ? jsonNull() : *it;
}

std::optional<qint64> TrellanJsonReader::integer(std::string_view key) const {
  return integerFromJson(key, value(key));
}

qint64 TrellanJsonReader::requiredInteger(std::string_view key) const {
  const Json& v = value(key);
  // contains() tells the two null cases apart for the message: "found nothing" for an absent key,
  // "found null" for a stored null. Past this line integerFromJson either throws or returns a
  // value, so the dereference holds.
  if (v.is_null()) throwTypeError(key, "a number", _json.contains(key) ? &v : nullptr);
  return *integerFromJson(key, v);
}

// An empty text counts as present here; text() is the variant in which "" and a missing key look
// the same.
std::optional<QString> TrellanJsonReader::optText(std::string_view key) const {
  const Json& v = value(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) throwTypeError(key, "a text", &v);
  return jsonToText(v.get_ref<const std::string&>());
}

QString TrellanJsonReader::text(std::string_view key) const {
  return optText(key).value_or(QString());
}

QString TrellanJsonReader::requiredText(std::string_view key) const {
  const Json& v = value(key);
  if (v.is_null()) throwTypeError(key, "a text", _json.contains(key) ? &v : nullptr);
  return *optText(key);
}

QString TrellanJsonReader::anyText(std::string_view key) const {
  const Json& v = value(key);
  return v.is_null() ? QString() : jsonTextForm(v);
}

// Nothing is converted: the text "true" or the number 1 raises a type error.
bool TrellanJsonReader::boolean(std::string_view key) const {
  const Json& v = value(key);
  if (v.is_null()) return false;
  if (!v.is_boolean()) throwTypeError(key, "a boolean", &v);
  return v.get<bool>();
}

std::optional<TrellanNumber> TrellanJsonReader::number(std::string_view key) const {
  const Json& v = value(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) throwTypeError(key, "a number", &v);
  return TrellanNumber::fromJson(v);
}

std::optional<DateTime> TrellanJsonReader::dateTime(std::string_view key) const {
  return _dateTimeFromJson(value(key));
}

// One bad item fails the whole list, and a null item is bad too. The message carries the list's
// key but the kind of the item, as in "expected a list of texts, found null".
QStringList TrellanJsonReader::strictTextList(std::string_view key) const {
  QStringList out;
  const Json& list = value(key);
  if (list.is_null()) return out;
  if (!list.is_array()) throwTypeError(key, "a list", &list);
  for (const Json& item : list) {
    if (!item.is_string()) throwTypeError(key, "a list of texts", &item);
    out << jsonToText(item.get_ref<const std::string&>());
  }
  return out;
}

std::optional<qint64> parseDecimalInteger(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Index of the first digit, after an optional sign; a sign with nothing behind it is refused.
  qsizetype i = 0;
  if (trimmed[0] == QLatin1Char('+') || trimmed[0] == QLatin1Char('-')) i = 1;
  if (i == trimmed.size()) return std::nullopt;
  // Checking each character first limits the input to plain ASCII digits, so "+-5", "1 000" and
  // "3.0" give nothing, while "007" gives 7.
  for (qsizetype j = i; j < trimmed.size(); ++j) {
    if (trimmed[j] < QLatin1Char('0') || trimmed[j] > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  // toLongLong takes a leading "-" but not "+".
  const qint64 value = (trimmed[0] == QLatin1Char('+') ? trimmed.mid(1) : trimmed).toLongLong(&ok);
  // Digits alone can still overflow: "9223372036854775808" is one above the largest qint64 and
  // gives nothing.
  if (!ok) return std::nullopt;
  return value;
}

std::optional<qint64> _idFromJson(const Json& value) {
  if (value.is_number_integer()) {
    // is_number_integer() also holds for unsigned values, and one above INT64_MAX would turn
    // negative in the conversion below.
    if (value.is_number_unsigned() && value.get<quint64>() > quint64(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<qint64>();
  }
  if (value.is_string())
    return parseDecimalInteger(jsonToText(value.get_ref<const std::string&>()));
  if (value.is_object()) {
    const auto it = value.find("id");
    // The recursion opens nested objects as well: {"id": {"id": "7"}} gives 7.
    return it == value.end() ? std::nullopt : _idFromJson(*it);
  }
  return std::nullopt;
}

// Order and duplicates are kept: [1, "2", null, {"id": 1}] gives 1, 2, 1. A list inside the list
// yields no id and is dropped.
std::vector<qint64> _idListFromJson(const Json& value) {
  std::vector<qint64> ids;
  if (value.is_array()) {
    for (const Json& item : value) {
      if (const auto id = _idFromJson(item)) ids.push_back(*id);
    }
  } else if (!value.is_null()) {
    if (const auto id = _idFromJson(value)) ids.push_back(*id);
  }
  return ids;
}

std::optional<DateTime> _dateTimeFromJson(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return DateTime::tryParse(jsonToText(value.get_ref<const std::string&>()));
}

Json _dateTimeToJson(const std::optional<DateTime>& value) {
  if (!value) return Json();
  return jsonFromText(value->toIso8601String());
}

Json _numberToJson(const std::optional<TrellanNumber>& value) {
  return value ? value->toJson() : Json();
}

QString _dateToJson(const DateTime& value) {
  return QString::asprintf("%04d-%02d-%02d", value.year(), value.month(), value.day());
}

}  // namespace mervo::trellan
