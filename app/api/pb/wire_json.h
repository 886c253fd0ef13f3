// The tag-keyed JSON form of wire messages: an object whose keys are the decimal field tags.
// It is a stored format (the incoming queue keeps raw chat messages this way), so the writer's
// output and the reader's leniency must not change.
//
// Writing: every present field in ascending tag order; bytes as padded standard base64; 32-bit
// integers, floats and enums as numbers; 64-bit integers as decimal text; messages as nested
// objects; repeated fields as arrays (left out when empty); maps as arrays of {"1": key,
// "2": value} sorted by key. Unknown binary fields are not written.
//
// Reading: bool from true, false, "true", "false", 1, 0; integers and enums from numbers or
// numeric text (a negative number for an unsigned field is taken plus 2^32 or 2^64); an enum
// number that the enum does not declare leaves the field absent. A key that is a decimal number
// but no tag of the message is held aside in the message and written back, in its place in
// the tag order; any other key fails the read.
#pragma once

#include "functions/errors.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}

namespace mervo::wire {

// A reading that did not fit the message. The message text is "Expected type <kind>, got
// <value>" for a value of the wrong kind; since the value may be stored content, callers that
// log the failure should log expectedKind() and tag() rather than the text.
class TagJsonError : public FormatError {
 public:
  TagJsonError(QString message, QString expectedKind = {}, int tag = 0)
      : FormatError(std::move(message)), _expectedKind(std::move(expectedKind)), _tag(tag) {}
  // "String", "Base64 String", ...; empty for errors that are not about a value's kind.
  const QString& expectedKind() const { return _expectedKind; }
  // The tag of the field being read; 0 when the error is not about one field.
  int tag() const { return _tag; }

 private:
  QString _expectedKind;
  int _tag;
};

// Merges the object into the message; on failure throws TagJsonError and leaves the message as
// it was.
void mergeFromTagJson(google::protobuf::Message& message, const nlohmann::ordered_json& json);

// Compact JSON text. Throws TagJsonError when a string field holds invalid UTF-8.
std::string toTagJsonText(const google::protobuf::Message& message);
// Throws TagJsonError on text that is not JSON or does not fit the message.
void mergeFromTagJsonText(google::protobuf::Message& message, std::string_view text);

template <typename M>
M messageFromTagJsonText(std::string_view text) {
  M message;
  mergeFromTagJsonText(message, text);
  return message;
}

}  // namespace mervo::wire
