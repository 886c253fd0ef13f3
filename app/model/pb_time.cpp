#include "model/pb_time.h"

#include <google/protobuf/timestamp.pb.h>

namespace mervo {

DateTime dateTimeFromPb(const google::protobuf::Timestamp& timestamp) {
  return DateTime::fromMicrosecondsSinceEpoch(
      timestamp.seconds() * DateTime::kMicrosPerSecond + timestamp.nanos() / 1000, true);
}

void dateTimeToPb(const DateTime& value, google::protobuf::Timestamp* timestamp) {
  const qint64 us = value.microsecondsSinceEpoch();
  qint64 seconds = us / DateTime::kMicrosPerSecond;
  qint64 rest = us % DateTime::kMicrosPerSecond;
  if (rest < 0) {
    rest += DateTime::kMicrosPerSecond;
    --seconds;
  }
  timestamp->set_seconds(seconds);
  timestamp->set_nanos(static_cast<int>(rest * 1000));
}

}  // namespace mervo
