// The status convention of responses: field 1 of every response message is a ResponseStatus,
// and only RESPONSE_STATUS_OK means success.
#pragma once

#include <QString>

namespace google::protobuf {
class Message;
}
namespace net::mervo::pb {
enum ResponseStatus : int;
}

namespace mervo::wire {

using net::mervo::pb::ResponseStatus;

// The status in field 1; RESPONSE_STATUS_UNSPECIFIED when it is absent or the message has no
// status (the procedures that answer Empty).
ResponseStatus responseStatusOf(const google::protobuf::Message& response);
bool hasResponseStatus(const google::protobuf::Message& response);

bool isOk(ResponseStatus status);
bool isOk(const google::protobuf::Message& response);

// "RESPONSE_STATUS_OK"; the number as text for one that the enum does not declare.
QString responseStatusName(ResponseStatus status);
// The same for a status read as a number (as the responses' accessors hand it out).
QString responseStatusName(int status);

}  // namespace mervo::wire
