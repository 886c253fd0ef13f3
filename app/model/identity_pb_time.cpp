#include "model/identity_pb_time.h"

#include <google/protobuf/timestamp.pb.h>

namespace mervo::identity_pb {

DateTime toDateTime(const google::protobuf::Timestamp& timestamp) {
  return DateTime::fromMicrosecondsSinceEpoch(
      timestamp.seconds() * DateTime::kMicrosPerSecond + timestamp.nanos() / 1000, true);
}

void setTimestamp(const DateTime& value, google::protobuf::Timestamp* timestamp) {
  const qint64 us = value.microsecondsSinceEpoch();
  qint64 seconds = us / DateTime::kMicrosPerSecond;
  qint64 micros = us % DateTime::kMicrosPerSecond;
  if (micros < 0) {  // nanos must not be negative
    micros += DateTime::kMicrosPerSecond;
    --seconds;
  }
  timestamp->set_seconds(seconds);
  timestamp->set_nanos(static_cast<int>(micros * 1000));
}

}  // namespace mervo::identity_pb
