/*
 * Parses, edits, writes and reads JSON, reporting failures in words that avoid quoting the
 * content. Parsing first bounds the nesting on the raw bytes, then turns the library's exceptions
 * into JsonParseError. withTopLevelMember() works on the text itself and replaces or adds one
 * member without building a tree. JsonWriter sends its typed setters through put(), with absent
 * optionals decided in json(). JsonReader checks once that it has an object; its typed getters
 * then go through typed(), which separates missing, null and wrongly typed members and raises
 * JsonReadError by way of fail().
 */
#include "functions/json.h"

#include "functions/functions.h"

#include <cmath>
#include <cstring>
#include <limits>

// Generates the members of this JSON type in this translation unit; ordered_map keeps object keys
// in insertion order.
template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace mervo {
namespace {

// Names only the kind, never the value, so error messages built from it carry no content.
QString describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return QStringLiteral("null");
    case Json::value_t::object:
      return QStringLiteral("an object");
    case Json::value_t::array:
      return QStringLiteral("an array");
    case Json::value_t::string:
      return QStringLiteral("text");
    case Json::value_t::boolean:
      return QStringLiteral("a boolean");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return QStringLiteral("a number");
    default:
      return QStringLiteral("another kind of value");
  }
}

// nlohmann's messages quote the text near the error ("last read: ..."), which may be content.
QString parseErrorReason(const char* what) {
  std::string_view text(what);
  if (const auto start = text.find("] "); start != std::string_view::npos) {
    text.remove_prefix(start + 2);
  }
  if (const auto end = text.find("; last read"); end != std::string_view::npos) {
    text = text.substr(0, end);
  }
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool looksLikeName(const QString& text) {
  if (text.isEmpty() || text.size() > 40) return false;
  for (const QChar c : text) {
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_')) return false;
  }
  return true;
}

}  // namespace

// Only counts brackets, without matching their kinds or checking the syntax; that is left to the
// parser. With a limit of 2, "[[" passes and the third bracket of "[[[" gives false.
bool jsonNestingWithin(QByteArrayView utf8, int limit) {
  const char* const end = utf8.data() + utf8.size();
  int depth = 0;
  for (const char* p = utf8.data(); p < end; ++p) {
    const char c = *p;
    if (c == '"') {
      // Brackets inside a text do not count; long texts (pictures) are passed in a few steps.
      for (;;) {
        // Steps over the opening quote the first time, and over the escaped character on later
        // rounds. In "a\"b" the first quote found is the escaped one; the backslash before it
        // moves the search on to the real end.
        ++p;
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
        // The text never closes, so no further bracket can count; the parser reports the error.
        if (!quote) return true;
        const auto* escape = static_cast<const char*>(std::memchr(p, '\\', std::size_t(quote - p)));
        if (!escape) {
          p = quote;
          break;
        }
        p = escape + 1;  // the escaped character, passed by the next step
        if (p >= end) return true;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket at depth 0 is ignored, since a negative count would let later brackets
      // nest deeper than the limit.
      --depth;
    }
  }
  return true;
}

namespace {

// A cursor over JSON text for withTopLevelMember; each step gives false where it cannot go on.
struct JsonScan {
  QByteArrayView text;
  qsizetype at = 0;

  bool atEnd() const { return at >= text.size(); }
  // Must not be called at the end of the text; callers test atEnd() first.
  char peek() const { return text[at]; }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++at;
    }
  }
  // From the opening quote to past the closing one.
  bool skipString() {
    for (++at; !atEnd(); ++at) {
      if (peek() == '\\') {
        // Passes the backslash, and the loop's own step passes the character after it, so an
        // escaped quote does not end the string.
        ++at;
      } else if (peek() == '"') {
        ++at;
        return true;
      }
    }
    return false;
  }
  // One value: a string, a bracketed value with its nesting, else a literal or number up to
  // the next delimiter.
  bool skipValue() {
    if (atEnd()) return false;
    if (peek() == '"') return skipString();
    if (peek() == '{' || peek() == '[') {
      int depth = 1;
      for (++at; !atEnd(); ++at) {
        const char c = peek();
        if (c == '"') {
          if (!skipString()) return false;
          // skipString() stops past the closing quote and the loop advances once more; without
          // this step back, the "]" of ["a"] would be missed.
          --at;
        } else if (c == '{' || c == '[') {
          // The object around the value is already one level, so a value this deep would exceed
          // kMaxJsonDepth in total.
          if (++depth >= kMaxJsonDepth) return false;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) {
            ++at;
            return true;
          }
        }
      }
      return false;
    }
    // Whatever stands before the delimiter is accepted without checking that it is a valid
    // literal. An empty run, as in {"a":,}, gives false.
    const qsizetype start = at;
    while (!atEnd() && peek() != ',' && peek() != '}' && peek() != ']' && peek() != ' ' &&
           peek() != '\t' && peek() != '\n' && peek() != '\r' && peek() != '"' && peek() != '{' &&
           peek() != '[') {
      ++at;
    }
    return at > start;
  }
};

}  // namespace

// Key and value are pasted in as they are: the key must need no escaping and the value must be
// JSON already. In {"a":1}, key a with value 2 gives {"a":2}, and key b with value 2 gives
// {"a":1,"b":2}. All other bytes, spacing included, stay as they were. The result is none when the
// text is not a single object or the scan cannot follow it.
std::optional<QByteArray> withTopLevelMember(QByteArrayView json, QByteArrayView key,
                                             QByteArrayView value) {
  JsonScan scan{json};
  scan.skipSpace();
  if (scan.atEnd() || scan.peek() != '{') return std::nullopt;
  ++scan.at;
  qsizetype valueStart = -1;
  qsizetype valueEnd = -1;
  bool hasMembers = false;
  qsizetype close = -1;
  for (;;) {
    scan.skipSpace();
    if (scan.atEnd()) return std::nullopt;
    // A closing brace is accepted here only for an empty object; after a comma, as in {"a":1,}, it
    // falls through to the quote test and is refused.
    if (scan.peek() == '}' && !hasMembers) {
      close = scan.at++;
      break;
    }
    if (scan.peek() != '"') return std::nullopt;
    const qsizetype keyStart = scan.at + 1;
    if (!scan.skipString()) return std::nullopt;
    // The cursor is now past the closing quote. For {"ab":1} the name starts at 2 and the cursor
    // stands at 5, which gives 5 - 1 - 2 = 2 characters.
    const QByteArrayView name = json.sliced(keyStart, scan.at - 1 - keyStart);
    if (name.contains('\\')) return std::nullopt;
    scan.skipSpace();
    if (scan.atEnd() || scan.peek() != ':') return std::nullopt;
    ++scan.at;
    scan.skipSpace();
    const qsizetype start = scan.at;
    if (!scan.skipValue()) return std::nullopt;
    if (name == key) {
      // With the key present twice it is unclear which value counts, so the text is refused.
      if (valueStart >= 0) return std::nullopt;
      valueStart = start;
      valueEnd = scan.at;
    }
    hasMembers = true;
    scan.skipSpace();
    if (scan.atEnd()) return std::nullopt;
    if (scan.peek() == ',') {
      ++scan.at;
      continue;
    }
    if (scan.peek() != '}') return std::nullopt;
    close = scan.at++;
    break;
  }
  scan.skipSpace();
  // Only white space may follow the closing brace.
  if (!scan.atEnd()) return std::nullopt;
  QByteArray out;
  if (valueStart >= 0) {
    out.reserve(json.size() - (valueEnd - valueStart) + value.size());
    out.append(json.first(valueStart)).append(value).append(json.sliced(valueEnd));
    return out;
  }
  // The four extra bytes are two quotes, a colon and the comma that may be needed.
  out.reserve(json.size() + key.size() + value.size() + 4);
  out.append(json.first(close));
  if (hasMembers) out.append(',');
  out.append('"').append(key).append("\":").append(value).append(json.sliced(close));
  return out;
}

QString jsonKindText(const Json& json) {
  return describe(json);
}

Json parseJson(QByteArrayView utf8) {
  // Checked before parsing so that no tree is built from text nested too deeply.
  if (!jsonNestingWithin(utf8)) {
    throw JsonParseError(
        QStringLiteral("JSON parse error: nested deeper than %1 levels").arg(kMaxJsonDepth));
  }
  // Json::parse_error derives from Json::exception, so its handler has to come first. The second
  // handler also cuts the message at its first apostrophe: "number overflow parsing '1e999'"
  // becomes "number overflow parsing", without the number.
  try {
    return parseJsonText(std::string_view(utf8.data(), std::size_t(utf8.size())));
  } catch (const Json::parse_error& e) {
    throw JsonParseError(QStringLiteral("JSON parse error: ") + parseErrorReason(e.what()));
  } catch (const Json::exception& e) {
    // For example a number beyond the range of a double.
    throw JsonParseError(QStringLiteral("JSON parse error: ") +
                         parseErrorReason(e.what()).section(QLatin1Char('\''), 0, 0).trimmed());
  }
}

Json parseJson(const QByteArray& utf8) {
  return parseJson(QByteArrayView(utf8));
}

Json parseJson(const QString& text) {
  // The temporary UTF-8 bytes live until the end of the full expression, so the view stays valid
  // throughout the parse.
  return parseJson(QByteArrayView(text.toUtf8()));
}

QByteArray toJsonBytes(const Json& json) {
  // Indent -1 gives compact output, and false leaves non-ASCII characters as UTF-8. With the
  // replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString toJsonText(const Json& json) {
  return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json jsonFromText(const QString& text) {
  return Json(text.toStdString());
}

QString jsonToText(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// --- JsonWriter

JsonWriter::JsonWriter() : _json(Json::object()) {}

JsonWriter::JsonWriter(Json base) : _json(std::move(base)) {
  // A null base counts as an empty object. Any other kind that is not an object trips the
  // assertion, which builds without assertions leave out.
  if (_json.is_null()) _json = Json::object();
  Q_ASSERT_X(_json.is_object(), "JsonWriter", "the base is not a JSON object");
}

// Each key may be written once. Where assertions are compiled out, a second write replaces the
// first value.
JsonWriter& JsonWriter::put(JsonKey key, Json value) {
  std::string name = std::move(key).take();
  Q_ASSERT_X(!_json.contains(name), "JsonWriter", "a key is written twice");
  _json[std::move(name)] = std::move(value);
  return *this;
}

JsonWriter& JsonWriter::text(JsonKey key, const QString& value) {
  return put(std::move(key), jsonFromText(value));
}

JsonWriter& JsonWriter::text(JsonKey key, const char* value) {
  // A null pointer becomes JSON null, because constructing a std::string from it would be
  // undefined. Other bytes are stored unchanged and should be UTF-8.
  return put(std::move(key), value ? Json(std::string(value)) : Json());
}

JsonWriter& JsonWriter::text(JsonKey key, const std::optional<QString>& value, IfNull ifNull) {
  // An absent value travels as JSON null to json(), where ifNull decides between a null member and
  // no member; the other optional setters do the same.
  if (!value) return json(std::move(key), Json(), ifNull);
  return text(std::move(key), *value);
}

JsonWriter& JsonWriter::boolean(JsonKey key, bool value) {
  return put(std::move(key), value);
}

JsonWriter& JsonWriter::boolean(JsonKey key, std::optional<bool> value, IfNull ifNull) {
  return json(std::move(key), value ? Json(*value) : Json(), ifNull);
}

JsonWriter& JsonWriter::integer(JsonKey key, qint64 value) {
  // qint64 is long long while std::int64_t can be long; the cast settles on the fixed-width type.
  return put(std::move(key), Json(std::int64_t(value)));
}

JsonWriter& JsonWriter::integer(JsonKey key, std::optional<qint64> value, IfNull ifNull) {
  return json(std::move(key), value ? Json(std::int64_t(*value)) : Json(), ifNull);
}

// NaN and the infinities have no JSON form; the library writes them out as null.
JsonWriter& JsonWriter::number(JsonKey key, double value) {
  return put(std::move(key), value);
}

JsonWriter& JsonWriter::number(JsonKey key, std::optional<double> value, IfNull ifNull) {
  return json(std::move(key), value ? Json(*value) : Json(), ifNull);
}

JsonWriter& JsonWriter::bytes(JsonKey key, const QByteArray& value) {
  return text(std::move(key), ovByteListToBase64String(value));
}

JsonWriter& JsonWriter::bytes(JsonKey key, const std::optional<QByteArray>& value, IfNull ifNull) {
  if (!value) return json(std::move(key), Json(), ifNull);
  return bytes(std::move(key), *value);
}

JsonWriter& JsonWriter::dateTime(JsonKey key, const DateTime& value) {
  return text(std::move(key), value.toIso8601String());
}

JsonWriter& JsonWriter::dateTime(JsonKey key, const std::optional<DateTime>& value, IfNull ifNull) {
  if (!value) return json(std::move(key), Json(), ifNull);
  return dateTime(std::move(key), *value);
}

JsonWriter& JsonWriter::textList(JsonKey key, const QStringList& value) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json array = Json::array();
  for (const QString& item : value) array.push_back(jsonFromText(item));
  return put(std::move(key), std::move(array));
}

JsonWriter& JsonWriter::textList(JsonKey key, const std::optional<QStringList>& value,
                                 IfNull ifNull) {
  if (!value) return json(std::move(key), Json(), ifNull);
  return textList(std::move(key), *value);
}

JsonWriter& JsonWriter::json(JsonKey key, Json value, IfNull ifNull) {
  // Only null is affected by omitKey: empty texts, empty lists, false and 0 are still written.
  if (value.is_null() && ifNull == IfNull::omitKey) return *this;
  return put(std::move(key), std::move(value));
}

// --- JsonReader

enum class JsonReader::Kind : int { text, boolean, number, object, array };

JsonReader::JsonReader(const Json& json, const char* record) : _json(json), _record(record) {
  // Getters look members up without testing the kind again, so a reader must not exist over
  // anything but an object.
  if (!json.is_object()) {
    throw JsonReadError(QString::fromUtf8(record) + QStringLiteral(": not a JSON object but ") +
                        describe(json));
  }
}

// Always throws. Callers depend on this: they dereference results after a failed check without
// testing them again.
void JsonReader::fail(std::string_view key, const QString& problem) const {
  throw JsonReadError(QString::fromUtf8(_record) + QStringLiteral(": \"") +
                      QString::fromUtf8(key.data(), qsizetype(key.size())) + QStringLiteral("\" ") +
                      problem);
}

// A name such as "sent_ok" is quoted in the message, while a text with spaces or more than 40
// characters appears only as "of 52 characters".
void JsonReader::failUnknownEnum(std::string_view key, const QString& name,
                                 std::string_view enumType) const {
  // A stored name is an identifier; anything else may be content, so only its length shows.
  const QString shown = looksLikeName(name) ? QLatin1Char('"') + name + QLatin1Char('"')
                                            : QStringLiteral("of %1 characters").arg(name.size());
  fail(key, QStringLiteral("holds an unknown %1 name %2")
                .arg(QString::fromUtf8(enumType.data(), qsizetype(enumType.size())), shown));
}

// Missing and null look the same to the caller, and the kind of value is not checked.
const Json* JsonReader::find(std::string_view key) const {
  const auto it = _json.find(key);
  if (it == _json.end() || it->is_null()) return nullptr;
  return &*it;
}

// The result points into the reader's own object. When required, it is never nullptr, since
// missing and null both throw, so the required getters dereference it directly. When not required,
// missing and null give nullptr, but a value of the wrong kind still throws.
const Json* JsonReader::typed(std::string_view key, Kind kind, bool required) const {
  const auto it = _json.find(key);
  if (it == _json.end() || it->is_null()) {
    if (required)
      fail(key, it == _json.end() ? QStringLiteral("is missing") : QStringLiteral("is null"));
    return nullptr;
  }
  bool matches = false;
  const char* expected = "";
  switch (kind) {
    case Kind::text:
      matches = it->is_string();
      expected = "text";
      break;
    case Kind::boolean:
      matches = it->is_boolean();
      expected = "a boolean";
      break;
    case Kind::number:
      // Holds for integers and fractions alike, so 3 can be read as a double and 3.0 as an
      // integer.
      matches = it->is_number();
      expected = "a number";
      break;
    case Kind::object:
      matches = it->is_object();
      expected = "an object";
      break;
    case Kind::array:
      matches = it->is_array();
      expected = "an array";
      break;
  }
  if (!matches) {
    fail(key, QStringLiteral("must be %1, not %2").arg(QLatin1String(expected), describe(*it)));
  }
  return &*it;
}

QString JsonReader::requiredText(std::string_view key) const {
  return jsonToText(typed(key, Kind::text, true)->get_ref<const std::string&>());
}

std::optional<QString> JsonReader::optText(std::string_view key) const {
  const Json* value = typed(key, Kind::text, false);
  if (!value) return std::nullopt;
  return jsonToText(value->get_ref<const std::string&>());
}

bool JsonReader::requiredBool(std::string_view key) const {
  return typed(key, Kind::boolean, true)->get<bool>();
}

std::optional<bool> JsonReader::optBool(std::string_view key) const {
  const Json* value = typed(key, Kind::boolean, false);
  if (!value) return std::nullopt;
  return value->get<bool>();
}

qint64 JsonReader::toInteger(std::string_view key, const Json& value) const {
  // Tested first because is_number_integer() is also true for unsigned values. 9223372036854775807
  // passes; one more would wrap to a negative number in the conversion and is refused.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::uint64_t(std::numeric_limits<qint64>::max())) {
      fail(key, QStringLiteral("is beyond the 64-bit integer range"));
    }
    return qint64(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const double d = value.get<double>();
  // -2^63 and 2^63 are exact as doubles; NaN fails both tests.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
    fail(key, QStringLiteral("is beyond the 64-bit integer range"));
  }
  // The fraction is dropped towards zero: 2.9 gives 2 and -2.9 gives -2.
  return qint64(std::trunc(d));
}

qint64 JsonReader::requiredInt(std::string_view key) const {
  return toInteger(key, *typed(key, Kind::number, true));
}

std::optional<qint64> JsonReader::optInt(std::string_view key) const {
  const Json* value = typed(key, Kind::number, false);
  if (!value) return std::nullopt;
  return toInteger(key, *value);
}

double JsonReader::requiredDouble(std::string_view key) const {
  return typed(key, Kind::number, true)->get<double>();
}

std::optional<double> JsonReader::optDouble(std::string_view key) const {
  const Json* value = typed(key, Kind::number, false);
  if (!value) return std::nullopt;
  return value->get<double>();
}

std::optional<QByteArray> JsonReader::optBytes(std::string_view key) const {
  const Json* value = typed(key, Kind::text, false);
  if (!value) return std::nullopt;
  // Pictures and keys are long: decoded from the text's own bytes.
  return ovByteListFromBase64Utf8(value->get_ref<const std::string&>());
}

// The returned optional always holds a value, because text that does not parse throws;
// requiredDateTime() dereferences it on that ground.
std::optional<DateTime> JsonReader::toDateTime(std::string_view key, const QString& text) const {
  auto value = DateTime::tryParse(text);
  if (!value) fail(key, QStringLiteral("is not an ISO-8601 date-time"));
  return value;
}

DateTime JsonReader::requiredDateTime(std::string_view key) const {
  return *toDateTime(key, requiredText(key));
}

std::optional<DateTime> JsonReader::optDateTime(std::string_view key) const {
  const auto text = optText(key);
  if (!text) return std::nullopt;
  return toDateTime(key, *text);
}

QStringList JsonReader::requiredTextList(std::string_view key) const {
  const Json& array = requiredArray(key);
  QStringList out;
  out.reserve(qsizetype(array.size()));
  for (const Json& item : array) {
    // One item of another kind, null included, fails the whole list; nothing is skipped or
    // converted. An empty array gives an empty list.
    if (!item.is_string()) fail(key, QStringLiteral("must hold only texts, not ") + describe(item));
    out.append(jsonToText(item.get_ref<const std::string&>()));
  }
  return out;
}

std::optional<QStringList> JsonReader::optTextList(std::string_view key) const {
  // A missing or null member ends here as none, and a member that is not an array already throws
  // in optArray().
  if (!optArray(key)) return std::nullopt;
  return requiredTextList(key);
}

const Json& JsonReader::requiredObject(std::string_view key) const {
  return *typed(key, Kind::object, true);
}

const Json* JsonReader::optObject(std::string_view key) const {
  return typed(key, Kind::object, false);
}

const Json& JsonReader::requiredArray(std::string_view key) const {
  return *typed(key, Kind::array, true);
}

// An empty array gives a pointer to it, so callers can tell it from an absent one, which gives
// nullptr.
const Json* JsonReader::optArray(std::string_view key) const {
  return typed(key, Kind::array, false);
}

}  // namespace mervo
