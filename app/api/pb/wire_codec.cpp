/*
 * Converts protobuf messages to and from bytes and renders them as text for the log. Encoding and
 * decoding report failure by throwing WireFormatError, so callers never get a partial result as a
 * return value. The log text is built by a recursive walk over the reflection data, in which
 * messages, their fields and list elements append to one shared string. Strings and byte fields
 * appear only by their length, which keeps their content out of the log.
 */
#include "api/pb/wire_codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/unknown_field_set.h>

#include <vector>

namespace mervo::wire {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Declared ahead because the field helpers and appendMessage call each other for nested messages.
void appendMessage(QString& out, const Message& message);

// A number that this build's enum doesn't know is shown as digits.
void appendEnum(QString& out, const FieldDescriptor* field, int number) {
  const auto* value = field->enum_type()->FindValueByNumber(number);
  out += value ? QString::fromStdString(value->name()) : QString::number(number);
}

// For text the size is that of the UTF-8 bytes, so a single "é" shows as <2 chars>.
void appendLength(QString& out, std::size_t size, bool bytes) {
  out += QLatin1Char('<') + QString::number(qulonglong(size)) +
         (bytes ? QStringLiteral(" bytes>") : QStringLiteral(" chars>"));
}

// For fields that aren't repeated only: reflection has separate getters for the two kinds and
// treats a mix-up as a fatal error.
void appendSingular(QString& out, const Message& message, const FieldDescriptor* field) {
  const Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      out += r->GetBool(message, field) ? QStringLiteral("true") : QStringLiteral("false");
      break;
    case FieldDescriptor::CPPTYPE_INT32:
      out += QString::number(r->GetInt32(message, field));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out += QString::number(r->GetUInt32(message, field));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      out += QString::number(qlonglong(r->GetInt64(message, field)));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out += QString::number(qulonglong(r->GetUInt64(message, field)));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      out += QString::number(r->GetFloat(message, field));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      out += QString::number(r->GetDouble(message, field));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      appendEnum(out, field, r->GetEnumValue(message, field));
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      // Reflection may place the string here if the field isn't stored as a std::string, so it has
      // to live as long as the returned reference is used.
      std::string scratch;
      appendLength(out, r->GetStringReference(message, field, &scratch).size(),
                   field->type() == FieldDescriptor::TYPE_BYTES);
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      appendMessage(out, r->GetMessage(message, field));
      break;
  }
}

// The counterpart of appendSingular for one element; i must be below FieldSize, which the loop in
// appendMessage ensures.
void appendElement(QString& out, const Message& message, const FieldDescriptor* field, int i) {
  const Reflection* r = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      out +=
          r->GetRepeatedBool(message, field, i) ? QStringLiteral("true") : QStringLiteral("false");
      break;
    case FieldDescriptor::CPPTYPE_INT32:
      out += QString::number(r->GetRepeatedInt32(message, field, i));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      out += QString::number(r->GetRepeatedUInt32(message, field, i));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      out += QString::number(qlonglong(r->GetRepeatedInt64(message, field, i)));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      out += QString::number(qulonglong(r->GetRepeatedUInt64(message, field, i)));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      out += QString::number(r->GetRepeatedFloat(message, field, i));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      out += QString::number(r->GetRepeatedDouble(message, field, i));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      appendEnum(out, field, r->GetRepeatedEnumValue(message, field, i));
      break;
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      appendLength(out, r->GetRepeatedStringReference(message, field, i, &scratch).size(),
                   field->type() == FieldDescriptor::TYPE_BYTES);
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      appendMessage(out, r->GetRepeatedMessage(message, field, i));
      break;
  }
}

// A message with an enum and a text field comes out like Name{status: RESPONSE_STATUS_OK, guid:
// <36 chars>}, and an empty one as Name{}.
void appendMessage(QString& out, const Message& message) {
  const Reflection* r = message.GetReflection();
  out += QString::fromStdString(message.GetDescriptor()->name()) + QLatin1Char('{');
  std::vector<const FieldDescriptor*> fields;
  // Lists only the fields that are set, in order of their numbers. A field at its default value
  // that doesn't track presence is therefore missing from the text.
  r->ListFields(message, &fields);
  bool first = true;
  for (const FieldDescriptor* field : fields) {
    if (!first) out += QStringLiteral(", ");
    first = false;
    out += QString::fromStdString(field->name()) + QStringLiteral(": ");
    if (field->is_repeated()) {
      out += QLatin1Char('[');
      const int count = r->FieldSize(message, field);
      for (int i = 0; i < count; ++i) {
        if (i > 0) out += QStringLiteral(", ");
        appendElement(out, message, field, i);
      }
      out += QLatin1Char(']');
    } else {
      appendSingular(out, message, field);
    }
  }
  // Counts the fields that this message's own level received without a definition for them; nested
  // messages report theirs inside their own braces.
  const int unknown = r->GetUnknownFields(message).field_count();
  if (unknown > 0) {
    if (!first) out += QStringLiteral(", ");
    out += QString::number(unknown) + QStringLiteral(" unknown");
  }
  out += QLatin1Char('}');
}

}  // namespace

QByteArray encodeWire(const Message& message) {
  const std::size_t size = message.ByteSizeLong();
  // SerializeToArray takes the size as an int, so a larger one must be refused before the cast
  // below.
  if (size > std::size_t(std::numeric_limits<int>::max())) {
    throw WireFormatError(QStringLiteral("Message too large to encode: ") +
                          QString::fromStdString(message.GetDescriptor()->full_name()));
  }
  // Can stay uninitialized because the size is exact and serializing fills the whole buffer. The
  // message must not change after it was measured.
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  if (!message.SerializeToArray(out.data(), int(size))) {
    throw WireFormatError(QStringLiteral("Cannot encode ") +
                          QString::fromStdString(message.GetDescriptor()->full_name()));
  }
  return out;
}

// Parsing clears the message first, so earlier content is lost. After an exception it may be
// partly filled and shouldn't be used.
void decodeWire(Message& message, QByteArrayView bytes) {
  // The size test comes first, so the cast to int is reached only with a length that fits.
  if (bytes.size() > qsizetype(std::numeric_limits<int>::max()) ||
      !message.ParseFromArray(bytes.data(), int(bytes.size()))) {
    throw WireFormatError(QStringLiteral("Cannot decode ") +
                          QString::fromStdString(message.GetDescriptor()->full_name()) +
                          QStringLiteral(" from ") + QString::number(bytes.size()) +
                          QStringLiteral(" bytes"));
  }
}

QString wireLogText(const Message& message) {
  QString out;
  appendMessage(out, message);
  return out;
}

}  // namespace mervo::wire
