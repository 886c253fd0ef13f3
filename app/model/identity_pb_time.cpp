/*
 * Forwards both directions to the general protobuf time functions, so the header needs just a
 * forward-declared Timestamp.
 */
#include "model/identity_pb_time.h"

#include "model/pb_time.h"

namespace mervo::identity_pb {

DateTime toDateTime(const google::protobuf::Timestamp& timestamp) {
  return dateTimeFromPb(timestamp);
}

void setTimestamp(const DateTime& value, google::protobuf::Timestamp* timestamp) {
  dateTimeToPb(value, timestamp);
}

}  // namespace mervo::identity_pb
