// The JSON layer every model codec uses: one writer and one reader with a typed accessor per
// value form, over nlohmann::ordered_json (member order is part of the stored form).
//
// Writing: keys in the order written; every key is written, null as JSON null, unless the call
// says IfNull::omitKey. Bytes are padded standard base64, date-times ISO-8601 texts, enums
// their names, enum-keyed maps objects keyed by the names.
//
// Reading: unknown keys are ignored and a missing key reads as null. `requiredX` fails the read
// when the key is missing, null or of another JSON type; `optX` gives nothing for missing or
// null and fails on another JSON type, so a declared default is `optX(key).value_or(default)`.
// An enum name that is not in the enum's table fails the read, also through `optEnum`. Numbers
// are accepted in any JSON form and truncated to integers. Undecodable base64 gives nothing
// (with its warning), not a failure. A failure throws JsonReadError naming the record and key.
//
//   Json Device::toJson() const {
//     JsonWriter w(OrvObject::toJson());       // base-class keys first
//     w.boolean("isThisDevice", _isThisDevice)
//         .text("name", _name)                   // std::optional<QString>: null when absent
//         .dateTime("lastSeenOnline", _lastSeenOnline)
//         .enumValue("clientOs", _clientOs);
//     return w.take();
//   }
//   std::shared_ptr<Device> Device::fromJson(const Json& json) {
//     const JsonReader r(json, "Device");
//     auto d = std::make_shared<Device>(r.requiredText("guid"));
//     d->_isThisDevice = r.optBool("isThisDevice").value_or(false);  // declared default
//     d->_lastSeenOnline = r.optDateTime("lastSeenOnline");
//     if (const auto pairs = r.optEnumMap<OVKeyType>("keyPairMap")) {
//       for (const auto& [type, pair] : *pairs) d->_keys.insert(type, OVKeyPair::fromJson(*pair));
//     }
//     if (const Json* c = r.optObject("companyInfo")) d->_company = CompanyInfo::fromJson(*c);
//     return d;
//   }
#pragma once

#include "functions/date_time.h"
#include "functions/enum_names.h"
#include "functions/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

// Compiled once, in json.cpp, instead of once in every file that uses Json.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervo {

using Json = nlohmann::ordered_json;

// A JSON record could not be read: wrong structure, missing required value, unknown enum name.
class JsonReadError : public MervoError {
 public:
  using MervoError::MervoError;
};

// The text is not JSON at all.
class JsonParseError : public JsonReadError {
 public:
  using JsonReadError::JsonReadError;
};

// Deeper nesting than any form the client reads; outside documents nested deeper are refused
// before they are parsed, since copying, writing and reading a value recurse.
inline constexpr int kMaxJsonDepth = 64;

// True when no array or object of the text lies more than `limit` levels deep. Exact for JSON
// text; for other text at least as deep as what a parser reads before its first error.
bool jsonNestingWithin(QByteArrayView utf8, int limit = kMaxJsonDepth);

// The JSON text of an object with its top-level member `key` set to `value` (JSON text) and
// every other byte kept; an absent member is appended, where an ordered parse-edit-write puts
// it too. Nothing for text this scan cannot follow: not one object, a key with escapes, the key
// twice, nesting deeper than kMaxJsonDepth. It does not check the values it skips.
std::optional<QByteArray> withTopLevelMember(QByteArrayView json, QByteArrayView key,
                                             QByteArrayView value);

// Parses JSON text. A key that appears twice keeps its first position and takes the later
// value. Throws JsonParseError (the message never quotes the text), also for nesting deeper
// than kMaxJsonDepth.
Json parseJson(QByteArrayView utf8);
Json parseJson(const QByteArray& utf8);
Json parseJson(const QString& text);

// The parse most stored and received records take: objects, arrays, strings, integers and
// ordinary decimal numbers, several times quicker than nlohmann's. Nothing for a text whose
// value it is not sure of (an error, a key twice, a number beyond 64 bits or a double's range,
// nesting deeper than kMaxJsonDepth): nlohmann's parse gives what that text is.
std::optional<Json> parseJsonQuickly(std::string_view utf8);
// The quick parse, else nlohmann's: the same value, or the same exception.
Json parseJsonText(std::string_view utf8);

// Compact JSON (no whitespace), members in order, UTF-8. Doubles keep a fraction ("12.0"),
// 64-bit integers are exact. Never throws on invalid UTF-8 in a value: bad bytes become U+FFFD.
QByteArray toJsonBytes(const Json& json);
// "null", "an object", "an array", "text", "a boolean" or "a number": for logs and errors,
// which never quote an outside value.
QString jsonKindText(const Json& json);
QString toJsonText(const Json& json);

// Value forms, for building arrays and maps by hand.
Json jsonFromText(const QString& text);
QString jsonToText(const std::string& utf8);  // a member name or string value as QString

enum class IfNull { writeNull, omitKey };

// A member name: a literal, or a runtime text such as an enum name or a GUID.
class JsonKey {
 public:
  JsonKey(const char* key) : _key(key) {}                   // NOLINT(google-explicit-constructor)
  JsonKey(std::string key) : _key(std::move(key)) {}        // NOLINT
  JsonKey(const QString& key) : _key(key.toStdString()) {}  // NOLINT
  std::string take() && { return std::move(_key); }

 private:
  std::string _key;
};

class JsonWriter {
 public:
  JsonWriter();
  // Continues an object, normally the base class's toJson, so its keys come first.
  explicit JsonWriter(Json base);

  JsonWriter& text(JsonKey key, const QString& value);
  JsonWriter& text(JsonKey key, const char* value);
  JsonWriter& text(JsonKey key, const std::optional<QString>& value,
                   IfNull ifNull = IfNull::writeNull);

  JsonWriter& boolean(JsonKey key, bool value);
  JsonWriter& boolean(JsonKey key, std::optional<bool> value, IfNull ifNull = IfNull::writeNull);

  JsonWriter& integer(JsonKey key, qint64 value);
  JsonWriter& integer(JsonKey key, std::optional<qint64> value, IfNull ifNull = IfNull::writeNull);

  JsonWriter& number(JsonKey key, double value);
  JsonWriter& number(JsonKey key, std::optional<double> value, IfNull ifNull = IfNull::writeNull);

  // Padded standard base64.
  JsonWriter& bytes(JsonKey key, const QByteArray& value);
  JsonWriter& bytes(JsonKey key, const std::optional<QByteArray>& value,
                    IfNull ifNull = IfNull::writeNull);

  JsonWriter& dateTime(JsonKey key, const DateTime& value);
  JsonWriter& dateTime(JsonKey key, const std::optional<DateTime>& value,
                       IfNull ifNull = IfNull::writeNull);

  template <NamedEnum E>
  JsonWriter& enumValue(JsonKey key, E value) {
    return text(std::move(key), enumName(value));
  }
  template <NamedEnum E>
  JsonWriter& enumValue(JsonKey key, const std::optional<E>& value,
                        IfNull ifNull = IfNull::writeNull) {
    return text(std::move(key), value ? std::optional<QString>(enumName(*value)) : std::nullopt,
                ifNull);
  }

  JsonWriter& textList(JsonKey key, const QStringList& value);
  JsonWriter& textList(JsonKey key, const std::optional<QStringList>& value,
                       IfNull ifNull = IfNull::writeNull);

  // Any JSON value as it is: a nested object's toJson, an array, or null (a default Json).
  JsonWriter& json(JsonKey key, Json value, IfNull ifNull = IfNull::writeNull);

  const Json& peek() const { return _json; }
  Json take() { return std::move(_json); }

 private:
  JsonWriter& put(JsonKey key, Json value);

  Json _json;
};

class JsonReader {
 public:
  template <NamedEnum E>
  using EnumMap = std::vector<std::pair<E, const Json*>>;

  // `record` names the record in error messages (a class name). Fails when `json` is not an
  // object. The reader keeps a reference: `json` must outlive it.
  JsonReader(const Json& json, const char* record);
  JsonReader(Json&&, const char*) = delete;

  const Json& json() const { return _json; }

  // The value of `key`; nullptr when it is missing or null (the two mean the same).
  const Json* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }

  QString requiredText(std::string_view key) const;
  std::optional<QString> optText(std::string_view key) const;

  bool requiredBool(std::string_view key) const;
  std::optional<bool> optBool(std::string_view key) const;

  // Any JSON number, the fraction dropped; a value beyond 64 bits fails the read.
  qint64 requiredInt(std::string_view key) const;
  std::optional<qint64> optInt(std::string_view key) const;

  double requiredDouble(std::string_view key) const;
  std::optional<double> optDouble(std::string_view key) const;

  // Base64 text; undecodable text gives nothing and logs its warning.
  std::optional<QByteArray> optBytes(std::string_view key) const;

  // ISO-8601 text; text that is not a date-time fails the read.
  DateTime requiredDateTime(std::string_view key) const;
  std::optional<DateTime> optDateTime(std::string_view key) const;

  template <NamedEnum E>
  E requiredEnum(std::string_view key) const {
    return enumFrom<E>(key, requiredText(key));
  }
  template <NamedEnum E>
  std::optional<E> optEnum(std::string_view key) const {
    const auto name = optText(key);
    if (!name) return std::nullopt;
    return enumFrom<E>(key, *name);
  }

  // An array whose items are all texts.
  QStringList requiredTextList(std::string_view key) const;
  std::optional<QStringList> optTextList(std::string_view key) const;

  const Json& requiredObject(std::string_view key) const;
  const Json* optObject(std::string_view key) const;
  const Json& requiredArray(std::string_view key) const;
  const Json* optArray(std::string_view key) const;

  // An object keyed by enum names, in document order; an unknown name fails the read.
  template <NamedEnum E>
  EnumMap<E> requiredEnumMap(std::string_view key) const {
    return enumMapOf<E>(key, requiredObject(key));
  }
  template <NamedEnum E>
  std::optional<EnumMap<E>> optEnumMap(std::string_view key) const {
    const Json* object = optObject(key);
    if (!object) return std::nullopt;
    return enumMapOf<E>(key, *object);
  }

  // Fails the read with a message naming the record and key.
  [[noreturn]] void fail(std::string_view key, const QString& problem) const;

 private:
  enum class Kind : int;
  const Json* typed(std::string_view key, Kind kind, bool required) const;
  qint64 toInteger(std::string_view key, const Json& value) const;
  std::optional<DateTime> toDateTime(std::string_view key, const QString& text) const;
  [[noreturn]] void failUnknownEnum(std::string_view key, const QString& name,
                                    std::string_view enumType) const;

  template <NamedEnum E>
  E enumFrom(std::string_view key, const QString& name) const {
    const auto value = enumFromName<E>(name);
    if (!value) failUnknownEnum(key, name, EnumInfo<E>::typeName);
    return *value;
  }
  template <NamedEnum E>
  EnumMap<E> enumMapOf(std::string_view key, const Json& object) const {
    EnumMap<E> entries;
    entries.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
      entries.emplace_back(enumFrom<E>(key, jsonToText(it.key())), &it.value());
    }
    return entries;
  }

  const Json& _json;
  const char* _record;
};

}  // namespace mervo
