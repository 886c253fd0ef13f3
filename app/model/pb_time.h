// Wire timestamps to and from the model's date-time (a UTC instant).
#pragma once

#include "functions/date_time.h"

namespace google::protobuf {
class Timestamp;
}  // namespace google::protobuf

namespace mervo {

DateTime dateTimeFromPb(const google::protobuf::Timestamp& timestamp);
void dateTimeToPb(const DateTime& value, google::protobuf::Timestamp* timestamp);

}  // namespace mervo
