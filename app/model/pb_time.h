// Wire timestamps to and from the model's date-time (a UTC instant).
#pragma once

#include "functions/date_time.h"

namespace google::protobuf {
class Timestamp;
}  // namespace google::protobuf

namespace mervo {

// The UTC instant of the seconds and nanoseconds (nanoseconds below a microsecond dropped).
// Values come from the server: seconds outside the wire type's range (years 1 to 9999) are
// clamped to it and nanoseconds to one second, so no value overflows.
DateTime dateTimeFromPb(const google::protobuf::Timestamp& timestamp);
void dateTimeToPb(const DateTime& value, google::protobuf::Timestamp* timestamp);

}  // namespace mervo
