/*
 * Converts protobuf messages to and from tag-keyed JSON through reflection, so one pair of walks
 * serves every message type. Writing starts in writeMessage, which hands each present field to a
 * writer chosen by its shape; nested messages lead back to writeMessage. Reading mirrors this:
 * readMessage looks up each key as a tag and passes the value to a strict reader, which throws
 * TagJsonError on a misfit. Keys without a declared field travel in the message's unknown fields,
 * and the writer merges them back by number. Changes on one side usually need a matching change on
 * the other, because stored text must stay readable.
 */
#include "api/pb/wire_json.h"

#include "functions/json.h"
#include "functions/logger.h"

#include <QByteArray>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/unknown_field_set.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace mervo::wire {

namespace {

using Json = nlohmann::ordered_json;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// These texts go into the error message and also out through expectedKind(). wrongKind converts
// them with fromLatin1, so they must stay within Latin-1.
const char* const kBoolKind = "bool (true, false, \"true\", \"false\", 1, 0)";
const char* const kBytesKind = "Base64 String";
const char* const kStringKind = "String";
const char* const kFloatKind = "num or stringified num";
const char* const kIntKind = "int or stringified int";
const char* const kMessageKind = "nested message or group";
const char* const kListKind = "list";

// ---- writing ----

Json writeMessage(const Message& message);

std::string base64(const std::string& bytes) {
  // fromRawData does not copy, so the array is only a view of the string. That is enough here,
  // because toBase64 builds its own buffer before the view ends.
  const QByteArray encoded =
      QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toBase64();
  return encoded.toStdString();
}

// Turns one non-repeated field into a JSON value. The switch is on cpp_type, which folds the wire
// variants together: int32, sint32 and sfixed32 all arrive as CPPTYPE_INT32. Presence is not
// checked, so an unset field gives its default; writeMap relies on this for entries without a key
// or value.
Json writeSingular(const Message& message, const FieldDescriptor* field) {
  const Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      return r->GetBool(message, field);
    case FieldDescriptor::CPPTYPE_INT32:
      return r->GetInt32(message, field);
    case FieldDescriptor::CPPTYPE_UINT32:
      return r->GetUInt32(message, field);
    case FieldDescriptor::CPPTYPE_INT64:
      // Text keeps every digit also for JSON readers that hold numbers as doubles, where
      // 9007199254740993 would become 9007199254740992.
      return std::to_string(r->GetInt64(message, field));
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(r->GetUInt64(message, field));
    case FieldDescriptor::CPPTYPE_FLOAT:
      // The float is widened to double, so 0.1f is written as 0.10000000149011612. Reading casts
      // it back to the same float.
      return r->GetFloat(message, field);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return r->GetDouble(message, field);
    case FieldDescriptor::CPPTYPE_ENUM:
      // GetEnumValue gives the plain number, also for a number that an open enum does not declare.
      return r->GetEnumValue(message, field);
    case FieldDescriptor::CPPTYPE_STRING: {
      // GetStringReference may place the value in scratch and return a reference to it, so scratch
      // has to live until the value has been copied into the result.
      std::string scratch;
      const std::string& value = r->GetStringReference(message, field, &scratch);
      // Strings and bytes share CPPTYPE_STRING and differ only in type(). Without this test raw
      // bytes would go out as text, and dump() throws on bytes that are not UTF-8.
      if (field->type() == FieldDescriptor::TYPE_BYTES) return base64(value);
      return value;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return writeMessage(r->GetMessage(message, field));
  }
  return nullptr;
}

// The counterpart of writeSingular for one element of a repeated field. Reflection has separate
// accessors for repeated fields, and using the singular ones on them is a fatal error, hence the
// second switch. The index must be below FieldSize. A new kind or a changed form has to be put in
// both functions.
Json writeElement(const Message& message, const FieldDescriptor* field, int index) {
  const Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      return r->GetRepeatedBool(message, field, index);
    case FieldDescriptor::CPPTYPE_INT32:
      return r->GetRepeatedInt32(message, field, index);
    case FieldDescriptor::CPPTYPE_UINT32:
      return r->GetRepeatedUInt32(message, field, index);
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(r->GetRepeatedInt64(message, field, index));
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(r->GetRepeatedUInt64(message, field, index));
    case FieldDescriptor::CPPTYPE_FLOAT:
      return r->GetRepeatedFloat(message, field, index);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return r->GetRepeatedDouble(message, field, index);
    case FieldDescriptor::CPPTYPE_ENUM:
      return r->GetRepeatedEnumValue(message, field, index);
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& value = r->GetRepeatedStringReference(message, field, index, &scratch);
      if (field->type() == FieldDescriptor::TYPE_BYTES) return base64(value);
      return value;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return writeMessage(r->GetRepeatedMessage(message, field, index));
  }
  return nullptr;
}

// Map entries always carry both key and value. The order of a map is not kept by the runtime,
// so entries are sorted by their key text for a stable stored form.
Json writeMap(const Message& message, const FieldDescriptor* field) {
  // Reflection shows a map as a repeated field of entry messages, whose key and value are ordinary
  // singular fields. That is why writeSingular can write both halves.
  const Reflection* r = message.GetReflection();
  const Descriptor* entryType = field->message_type();
  const FieldDescriptor* keyField = entryType->map_key();
  const FieldDescriptor* valueField = entryType->map_value();
  std::vector<std::pair<Json, Json>> entries;
  const int count = r->FieldSize(message, field);
  entries.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const Message& entry = r->GetRepeatedMessage(message, field, i);
    entries.emplace_back(writeSingular(entry, keyField), writeSingular(entry, valueField));
  }
  // The comparison is on JSON values, and the key type decides the order. 32-bit keys are numbers,
  // so 9 comes before 10; 64-bit keys are already text, so "10" comes before "9". Changing how
  // keys are written would therefore also change the stored order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (auto& [key, value] : entries) {
    Json item = Json::object();
    item["1"] = std::move(key);
    item["2"] = std::move(value);
    out.push_back(std::move(item));
  }
  return out;
}

// Keys that the reader found undeclared are held in the message's unknown fields, in one group
// of this number (the largest a schema can declare, and one ours never will): pairs of key text
// (field 1) and compact JSON value (field 2). Binary unknown fields are not written here.
constexpr int kHeldAsideGroup = 536870911;

using HeldAside = std::vector<std::pair<std::string, Json>>;

// Collects the pairs from all groups with the reserved number, since holdAside adds a new group
// for each key. Each key comes back once, at the place where it was first seen and with the value
// seen last.
HeldAside heldAside(const Message& message) {
  HeldAside held;
  const google::protobuf::UnknownFieldSet& unknown =
      message.GetReflection()->GetUnknownFields(message);
  for (int i = 0; i < unknown.field_count(); ++i) {
    const google::protobuf::UnknownField& field = unknown.field(i);
    // Both the number and the type must match; other unknown fields stay in the message but do not
    // appear in the JSON.
    if (field.number() != kHeldAsideGroup ||
        field.type() != google::protobuf::UnknownField::TYPE_GROUP) {
      continue;
    }
    const google::protobuf::UnknownFieldSet& pairs = field.group();
    // Pairs are taken by position, key first, and the field numbers inside the group are not
    // looked at. The bound j + 1 leaves out an odd last field: with three fields only 0 and 1 are
    // read.
    for (int j = 0; j + 1 < pairs.field_count(); j += 2) {
      if (pairs.field(j).type() != google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED ||
          pairs.field(j + 1).type() != google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED) {
        continue;
      }
      // The group also arrives in binary messages from outside: a value nested too deep to be
      // written back is dropped like one that does not parse.
      const std::string& text = pairs.field(j + 1).length_delimited();
      if (!jsonNestingWithin(QByteArrayView(text.data(), qsizetype(text.size())))) continue;
      // The last argument turns exceptions off, so text that does not parse gives a discarded
      // value, and only this pair is skipped.
      Json value = Json::parse(text, nullptr, false);
      if (value.is_discarded()) continue;
      const std::string& key = pairs.field(j).length_delimited();
      // A later read of the same key replaces the earlier one, as for a declared field.
      const auto same = std::find_if(held.begin(), held.end(),
                                     [&key](const auto& entry) { return entry.first == key; });
      if (same != held.end()) {
        same->second = std::move(value);
      } else {
        held.emplace_back(key, std::move(value));
      }
    }
  }
  return held;
}

// Keeps the key as its original text, so "007" is written back as "007". Since the pair lives in
// the unknown fields, MergeFrom carries it from the scratch message to the target in
// mergeFromTagJson.
void holdAside(Message& message, const std::string& key, const Json& value) {
  google::protobuf::UnknownFieldSet* pairs =
      message.GetReflection()->MutableUnknownFields(&message)->AddGroup(kHeldAsideGroup);
  pairs->AddLengthDelimited(1, key);
  pairs->AddLengthDelimited(2, value.dump());
}

// Decimal keys in the order of their numbers, also beyond the range of a tag.
bool decimalLess(const std::string& a, const std::string& b) {
  // Drops leading zeros, so "007" compares as "7" and "000" as an empty text, which sorts first.
  const auto digits = [](const std::string& key) {
    const std::size_t first = key.find_first_not_of('0');
    return first == std::string::npos ? std::string() : key.substr(first);
  };
  const std::string x = digits(a);
  const std::string y = digits(b);
  // Without leading zeros the longer number is the larger one, so "9" comes before "10". At equal
  // length the text order is the numeric order. Nothing is converted, so no length of key can
  // overflow.
  return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// Builds the object in two steps: a list of key and value pairs, first from the declared fields
// and then from the held-aside keys, and after that the JSON object in the order of that list.
Json writeMessage(const Message& message) {
  std::vector<std::pair<std::string, Json>> entries;
  std::vector<const FieldDescriptor*> fields;
  // Present fields only, sorted by tag; empty repeated fields are not listed.
  message.GetReflection()->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    const std::string key = std::to_string(field->number());
    // A map field also counts as repeated, so this test has to come first. Otherwise maps would be
    // written unsorted and without defaults filled in by writeMap.
    if (field->is_map()) {
      entries.emplace_back(key, writeMap(message, field));
    } else if (field->is_repeated()) {
      Json list = Json::array();
      const int count = message.GetReflection()->FieldSize(message, field);
      for (int i = 0; i < count; ++i) list.push_back(writeElement(message, field, i));
      entries.emplace_back(key, std::move(list));
    } else {
      entries.emplace_back(key, writeSingular(message, field));
    }
  }
  HeldAside held = heldAside(message);
  // ListFields already gives tag order, so sorting is needed only when held-aside keys were
  // appended. The sort is stable: a declared field 5 stays ahead of a held key "05", which has the
  // same number but different text.
  if (!held.empty()) {
    for (auto& entry : held) entries.push_back(std::move(entry));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return decimalLess(a.first, b.first); });
  }
  Json out = Json::object();
  // ordered_json keeps the order of insertion, so the order of the list becomes the order in the
  // text.
  for (auto& [key, value] : entries) out[key] = std::move(value);
  return out;
}

// ---- reading ----

// The value in an error text: short values whole, an array or object only when small, never
// more than a few dozen characters of outside text.
QString valueText(const Json& value) {
  constexpr qsizetype kShown = 40;
  // size() counts direct children only. An array of 9 numbers is named by its kind, while one of 8
  // is dumped and then cut to 40 characters if it is longer.
  if (value.is_structured() && value.size() > 8) return jsonKindText(value);
  // A string is shown without quotes, so "12" and 12 look the same in the error. The replace
  // handler keeps dump() from throwing on invalid UTF-8 while an error is being built.
  QString text =
      value.is_string()
          ? QString::fromStdString(value.get_ref<const std::string&>())
          : QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (text.size() > kShown) text = text.left(kShown) + QStringLiteral("...");
  return text;
}

// Always throws; [[noreturn]] lets the readers end in this call without a return value. The field
// is null only for the outermost value, which is reported as tag 0.
[[noreturn]] void wrongKind(const char* kind, const Json& value, const FieldDescriptor* field) {
  const QString expected = QString::fromLatin1(kind);
  throw TagJsonError(
      QStringLiteral("Expected type ") + expected + QStringLiteral(", got ") + valueText(value),
      expected, field ? field->number() : 0);
}

// Optional sign and decimal digits, nothing else.
std::optional<__int128> parseIntegerText(const std::string& text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Rejects an empty text and a lone sign. Twenty digits are enough for 18446744073709551615, the
  // largest 64-bit value, and stay far within __int128, so the loop cannot overflow. Leading zeros
  // count toward the limit.
  if (pos == text.size() || text.size() - pos > 20) return std::nullopt;
  __int128 value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
    value = value * 10 + (text[pos] - '0');
  }
  return negative ? -value : value;
}

// Brings numbers and numeric text to one wide type, so the callers can check ranges without
// wrapping. A fraction, also 1.0, a boolean or null gives nothing.
std::optional<__int128> integerOf(const Json& value) {
  // This has to be tested first, because is_number_integer is true for unsigned numbers too. Read
  // as int64, 18446744073709551615 would become -1.
  if (value.is_number_unsigned()) return __int128(value.get<std::uint64_t>());
  if (value.is_number_integer()) return __int128(value.get<std::int64_t>());
  if (value.is_string()) return parseIntegerText(value.get_ref<const std::string&>());
  return std::nullopt;
}

// The limits of T are compared in 128 bits, so the cast at the end cannot lose anything. For
// int32, 2147483647 passes and "2147483648" is rejected rather than wrapped.
template <typename T>
T readSigned(const Json& value, const FieldDescriptor* field) {
  const auto n = integerOf(value);
  if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) {
    wrongKind(kIntKind, value, field);
  }
  return T(*n);
}

// Negative values are read as their two's-complement pattern (-1 gives the largest value).
template <typename T>
T readUnsigned(const Json& value, const FieldDescriptor* field) {
  using Signed = std::make_signed_t<T>;
  const auto n = integerOf(value);
  // The accepted range runs from the signed minimum to the unsigned maximum. For uint32, -1
  // becomes 4294967295 and -2147483648 becomes 2147483648, while -2147483649 and 4294967296 are
  // rejected.
  if (!n || *n < std::numeric_limits<Signed>::min() || *n > std::numeric_limits<T>::max()) {
    wrongKind(kIntKind, value, field);
  }
  return *n < 0 ? T(Signed(*n)) : T(*n);
}

double readFloating(const Json& value, const FieldDescriptor* field) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    double result = 0;
    // from_chars ignores the locale and skips no leading spaces. It stops at the first character
    // that does not fit, so the end has to be compared too: "1.5x" parses as 1.5 but is rejected.
    // A number out of range, such as "1e999", sets the error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return result;
  }
  wrongKind(kFloatKind, value, field);
}

// Texts other than "true" and "false" are rejected, also "1", and so is the fraction 1.0, which is
// not an integer number in JSON.
bool readBool(const Json& value, const FieldDescriptor* field) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "true") return true;
    if (text == "false") return false;
  } else if (value.is_number_integer()) {
    // The value is known to be an integer number here, so integerOf always gives a result and may
    // be dereferenced.
    const auto n = integerOf(value);
    if (*n == 1) return true;
    if (*n == 0) return false;
  }
  wrongKind(kBoolKind, value, field);
}

std::string readBytes(const Json& value, const FieldDescriptor* field) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // Padding may be left out, but a lone last character cannot encode a byte (Qt accepts it).
    const std::size_t unpadded = text.find_last_not_of('=') + 1;
    // "QUI" and "QUI=" both count 3 characters and pass; "QUJDR" counts 5, leaves 1 and is
    // rejected. For an empty text, or one of only "=", npos + 1 wraps to 0, so this check lets it
    // through to the decoder.
    if (unpadded % 4 == 1) wrongKind(kBytesKind, value, field);
    // Without the abort option Qt skips characters outside the alphabet and returns the bytes of
    // what is left, so damaged text would be read as different content.
    auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) return (*decoded).toStdString();
  }
  wrongKind(kBytesKind, value, field);
}

// Returns a reference into the JSON value, so the result must be used while that value lives.
const std::string& readString(const Json& value, const FieldDescriptor* field) {
  if (!value.is_string()) wrongKind(kStringKind, value, field);
  return value.get_ref<const std::string&>();
}

// An undeclared number gives nothing: the field stays absent.
const google::protobuf::EnumValueDescriptor* readEnum(const Json& value,
                                                      const FieldDescriptor* field) {
  // A value that is no int32 still fails the read; only a valid number unknown to the enum gives
  // null, which the callers skip.
  const int number = readSigned<std::int32_t>(value, field);
  return field->enum_type()->FindValueByNumber(number);
}

// Declared ahead because readSingular and addElement recurse into it. The last argument is the
// field that holds the object, null for the outermost one, and is used only for the tag in an
// error.
void readMessage(Message& message, const Json& json, const FieldDescriptor* from);

// Sets one non-repeated field. The reader runs before the setter, so a value of the wrong kind
// throws before its field is written.
void readSingular(Message& message, const FieldDescriptor* field, const Json& value) {
  const Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      r->SetBool(&message, field, readBool(value, field));
      break;
    case FieldDescriptor::CPPTYPE_INT32:
      r->SetInt32(&message, field, readSigned<std::int32_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      r->SetUInt32(&message, field, readUnsigned<std::uint32_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      r->SetInt64(&message, field, readSigned<std::int64_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      r->SetUInt64(&message, field, readUnsigned<std::uint64_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      r->SetFloat(&message, field, float(readFloating(value, field)));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      r->SetDouble(&message, field, readFloating(value, field));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      if (const auto* enumValue = readEnum(value, field)) r->SetEnum(&message, field, enumValue);
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      if (field->type() == FieldDescriptor::TYPE_BYTES) {
        r->SetString(&message, field, readBytes(value, field));
      } else {
        r->SetString(&message, field, readString(value, field));
      }
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (!value.is_object()) wrongKind(kMessageKind, value, field);
      // MutableMessage creates the nested message even when the object is empty, so {} gives a
      // field that is present but has no content.
      readMessage(*r->MutableMessage(&message, field), value, field);
      break;
  }
}

// Appends one element to a repeated field or map. The conversions must stay the same as in
// readSingular, since the same value kinds are accepted in both places.
void addElement(Message& message, const FieldDescriptor* field, const Json& value) {
  const Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      r->AddBool(&message, field, readBool(value, field));
      break;
    case FieldDescriptor::CPPTYPE_INT32:
      r->AddInt32(&message, field, readSigned<std::int32_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      r->AddUInt32(&message, field, readUnsigned<std::uint32_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      r->AddInt64(&message, field, readSigned<std::int64_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      r->AddUInt64(&message, field, readUnsigned<std::uint64_t>(value, field));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      r->AddFloat(&message, field, float(readFloating(value, field)));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      r->AddDouble(&message, field, readFloating(value, field));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      // An undeclared number is left out, so the list gets shorter: [1, 99, 2] is read as two
      // elements if the enum has no 99.
      if (const auto* enumValue = readEnum(value, field)) r->AddEnum(&message, field, enumValue);
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      if (field->type() == FieldDescriptor::TYPE_BYTES) {
        r->AddString(&message, field, readBytes(value, field));
      } else {
        r->AddString(&message, field, readString(value, field));
      }
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Map entries come here too: an entry is a message with key 1 and value 2, and an
      // entry without "2" holds the default value.
      if (!value.is_object()) wrongKind(kMessageKind, value, field);
      readMessage(*r->AddMessage(&message, field), value, field);
      break;
  }
}

// Decimal digits only; nullopt for any other key. A number too large for a tag is still a
// decimal number: it gives 0, which no message declares.
std::optional<int> tagOf(const std::string& key) {
  if (key.empty()) return std::nullopt;
  std::int64_t tag = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once the number exceeds the int range it stops growing, at 21474836479 at most, which fits
    // in 64 bits. The loop still goes on, because a later character that is no digit must make the
    // whole key invalid.
    if (tag <= std::numeric_limits<int>::max()) tag = tag * 10 + (c - '0');
  }
  return tag > std::numeric_limits<int>::max() ? 0 : int(tag);
}

void readMessage(Message& message, const Json& json, const FieldDescriptor* from) {
  if (!json.is_object()) wrongKind(kMessageKind, json, from);
  const Descriptor* type = message.GetDescriptor();
  for (const auto& [key, value] : json.items()) {
    // Leading zeros are accepted, so "01" means tag 1. Tag 0, which also stands for numbers too
    // large for an int, is sent to the held-aside path below without a lookup.
    const auto tag = tagOf(key);
    if (!tag) {
      throw TagJsonError(QStringLiteral("Key is not a decimal tag: \"") +
                         QString::fromStdString(key) + QStringLiteral("\" in ") +
                         QString::fromStdString(type->full_name()));
    }
    const FieldDescriptor* field = *tag > 0 ? type->FindFieldByNumber(*tag) : nullptr;
    if (!field) {
      // A field of a newer schema: kept for the writer, so a stored message loses nothing.
      holdAside(message, key, value);
      continue;
    }
    if (field->is_repeated()) {
      // Null does not count as an empty list; it is rejected like any other value that is not an
      // array.
      if (!value.is_array()) wrongKind(kListKind, value, field);
      for (const Json& element : value) addElement(message, field, element);
    } else {
      readSingular(message, field, value);
    }
  }
}

}  // namespace

void mergeFromTagJson(Message& message, const Json& json) {
  // Read into a fresh message so that a failure leaves the target untouched.
  std::unique_ptr<Message> scratch(message.New());
  readMessage(*scratch, json, nullptr);
  // MergeFrom appends repeated fields, merges nested messages and replaces singular values that
  // are set. Merging the same list twice therefore doubles it.
  message.MergeFrom(*scratch);
}

std::string toTagJsonText(const Message& message) {
  try {
    // The UTF-8 check happens in dump(), not in writeMessage, so both have to stay inside the try.
    return writeMessage(message).dump();
  } catch (const nlohmann::json::type_error&) {
    throw TagJsonError(QStringLiteral("A string field of ") +
                       QString::fromStdString(message.GetDescriptor()->full_name()) +
                       QStringLiteral(" is not valid UTF-8"));
  }
}

void mergeFromTagJsonText(Message& message, std::string_view text) {
  // This runs ahead of the parser so that the functions that recurse once per level, such as
  // readMessage and dump(), meet only text of limited depth.
  if (!jsonNestingWithin(QByteArrayView(text.data(), qsizetype(text.size())))) {
    throw TagJsonError(
        QStringLiteral("Not JSON text (nested deeper than %1 levels)").arg(kMaxJsonDepth));
  }
  Json json;
  try {
    // Empty text is a parse error as well, so it does not pass as an empty message.
    json = Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& error) {
    // The parser's own text quotes the input, which may be content.
    throw TagJsonError(QStringLiteral("Not JSON text (byte ") + QString::number(error.byte) +
                       QStringLiteral(" of ") + QString::number(text.size()) + QLatin1Char(')'));
  } catch (const nlohmann::json::exception& error) {
    // A number beyond the range of a double, for one.
    throw TagJsonError(QStringLiteral("Not JSON text (error %1)").arg(error.id));
  }
  mergeFromTagJson(message, json);
}

}  // namespace mervo::wire
