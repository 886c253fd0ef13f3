/*
 * Fills a protobuf message through reflection, so a schema test gets a populated message without
 * naming its fields. The public function walks the descriptor in field order and asks the helper
 * for one value, or for two when the field is repeated. The helper picks the value by C++ type
 * and, for a nested message, calls back into the public function with one level less. That mutual
 * recursion ends at depth zero, which is what stops a message type that contains itself.
 */
#include "wire_test_util.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

namespace mervo::test {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

void setValue(Message& message, const FieldDescriptor* field, int element, int depth) {
  const auto* r = message.GetReflection();
  const bool repeated = field->is_repeated();
  // Field 3 gives 30 for its first element and 31 for its second, so mixed-up fields or list
  // elements show in a comparison.
  const int seed = field->number() * 10 + element;
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      repeated ? r->AddBool(&message, field, true) : r->SetBool(&message, field, true);
      break;
    case FieldDescriptor::CPPTYPE_INT32:
      repeated ? r->AddInt32(&message, field, -seed) : r->SetInt32(&message, field, -seed);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      // Lies above the signed 32-bit maximum of 2147483647, so a signed reading would turn it
      // negative.
      repeated ? r->AddUInt32(&message, field, 4000000000u + unsigned(seed))
               : r->SetUInt32(&message, field, 4000000000u + unsigned(seed));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      // Lies below the 32-bit range, so a cut to 32 bits would change it.
      repeated ? r->AddInt64(&message, field, -9000000000LL - seed)
               : r->SetInt64(&message, field, -9000000000LL - seed);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      // Exceeds the signed 64-bit maximum; both elements of a list get the same number.
      repeated ? r->AddUInt64(&message, field, 18000000000000000000ULL)
               : r->SetUInt64(&message, field, 18000000000000000000ULL);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      // 1.5 and, below, 2.25 are exact in binary, so they can be compared without a tolerance.
      repeated ? r->AddFloat(&message, field, 1.5f) : r->SetFloat(&message, field, 1.5f);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      repeated ? r->AddDouble(&message, field, 2.25) : r->SetDouble(&message, field, 2.25);
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      const auto* type = field->enum_type();
      const auto* value = type->value(type->value_count() - 1);
      repeated ? r->AddEnum(&message, field, value) : r->SetEnum(&message, field, value);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      // The explicit length of 3 keeps the leading zero byte, at which a plain C string would end.
      // The cast keeps the low eight bits of the seed: field 30 gives 300, stored as 44. Text
      // fields instead end in a two-byte UTF-8 character, since protobuf strings must be valid
      // UTF-8.
      std::string text = field->type() == FieldDescriptor::TYPE_BYTES
                             ? std::string("\x00\xff\x7f", 3) + char(seed)
                             : "s" + std::to_string(seed) + "\xc3\xa4";
      repeated ? r->AddString(&message, field, text) : r->SetString(&message, field, text);
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      Message* child =
          repeated ? r->AddMessage(&message, field) : r->MutableMessage(&message, field);
      if (field->is_map()) {
        // Distinct keys, else the two entries would collapse into one.
        const auto* key = child->GetDescriptor()->map_key();
        // Reflection shows a map as a repeated entry message. The key is set as a string, so the
        // maps filled here must have string keys, and message values as well.
        child->GetReflection()->SetString(child, key, "key" + std::to_string(element));
        const auto* value = child->GetDescriptor()->map_value();
        // The second entry carries only its key, so a map value left at its defaults occurs too.
        if (element == 0) {
          if (depth > 0)
            fillAllFields(*child->GetReflection()->MutableMessage(child, value), depth - 1);
        }
      } else if (depth > 0) {
        // At depth zero the child was already created above, so it is present but empty.
        fillAllFields(*child, depth - 1);
      }
      break;
    }
  }
}

}  // namespace

void fillAllFields(Message& message, int depth) {
  const auto* type = message.GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    const int count = field->is_repeated() ? 2 : 1;
    for (int e = 0; e < count; ++e) setValue(message, field, e, depth);
  }
}

}  // namespace mervo::test
