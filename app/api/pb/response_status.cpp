/*
 * Finds the status of any response through protobuf reflection, so that callers need not know the
 * concrete message type.
 */
#include "api/pb/response_status.h"

#include "net/mervo/pb/util.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace mervo::wire {

namespace {

const google::protobuf::FieldDescriptor* statusField(const google::protobuf::Message& message) {
  const auto* field = message.GetDescriptor()->FindFieldByNumber(1);
  // enum_type() is null for a field that isn't an enum, so the comparison also rejects a field 1
  // of another type.
  if (!field || field->is_repeated() ||
      field->enum_type() != net::mervo::pb::ResponseStatus_descriptor()) {
    return nullptr;
  }
  return field;
}

}  // namespace

ResponseStatus responseStatusOf(const google::protobuf::Message& response) {
  const auto* field = statusField(response);
  if (!field) return net::mervo::pb::RESPONSE_STATUS_UNSPECIFIED;
  // Gives the raw number, so a value that the enum doesn't declare survives the cast.
  return ResponseStatus(response.GetReflection()->GetEnumValue(response, field));
}

// Where the field doesn't track presence, HasField is false for the zero value, even if the server
// wrote it.
bool hasResponseStatus(const google::protobuf::Message& response) {
  const auto* field = statusField(response);
  return field && response.GetReflection()->HasField(response, field);
}

bool isOk(ResponseStatus status) {
  return status == net::mervo::pb::RESPONSE_STATUS_OK;
}

bool isOk(const google::protobuf::Message& response) {
  return isOk(responseStatusOf(response));
}

QString responseStatusName(ResponseStatus status) {
  if (!net::mervo::pb::ResponseStatus_IsValid(status)) return QString::number(int(status));
  return QString::fromStdString(net::mervo::pb::ResponseStatus_Name(status));
}

QString responseStatusName(int status) {
  return responseStatusName(static_cast<ResponseStatus>(status));
}

}  // namespace mervo::wire
