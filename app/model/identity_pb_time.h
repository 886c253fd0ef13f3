// Wire timestamps of the identity records to and from the model's date-time.
#pragma once

#include "functions/date_time.h"

namespace google::protobuf {
class Timestamp;
}  // namespace google::protobuf

namespace mervo::identity_pb {

// The UTC instant of the seconds and nanoseconds (nanoseconds below a microsecond dropped).
DateTime toDateTime(const google::protobuf::Timestamp& timestamp);
void setTimestamp(const DateTime& value, google::protobuf::Timestamp* timestamp);

}  // namespace mervo::identity_pb
