/*
 * Converts between protobuf timestamps and the model's microsecond date-time, clamping on the way
 * in and normalising negative remainders on the way out.
 */
#include "model/pb_time.h"

#include <google/protobuf/timestamp.pb.h>

#include <algorithm>

namespace mervo {

namespace {
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, the bounds of the wire type.
constexpr qint64 kMinSeconds = -62'135'596'800LL;
constexpr qint64 kMaxSeconds = 253'402'300'799LL;
}  // namespace

DateTime dateTimeFromPb(const google::protobuf::Timestamp& timestamp) {
  // Clamping comes before the multiplication: the largest product is about 2.5e17, well inside 64
  // bits.
  const qint64 seconds = std::clamp<qint64>(timestamp.seconds(), kMinSeconds, kMaxSeconds);
  const qint64 nanos = std::clamp<qint64>(timestamp.nanos(), -999'999'999, 999'999'999);
  return DateTime::fromMicrosecondsSinceEpoch(seconds * DateTime::kMicrosPerSecond + nanos / 1000,
                                              true);
}

void dateTimeToPb(const DateTime& value, google::protobuf::Timestamp* timestamp) {
  const qint64 us = value.microsecondsSinceEpoch();
  qint64 seconds = us / DateTime::kMicrosPerSecond;
  qint64 rest = us % DateTime::kMicrosPerSecond;
  // Division truncates towards zero: -1 µs gives 0 s and rest -1, corrected to -1 s and 999999 µs.
  if (rest < 0) {  // nanos must not be negative
    rest += DateTime::kMicrosPerSecond;
    --seconds;
  }
  timestamp->set_seconds(seconds);
  timestamp->set_nanos(static_cast<int>(rest * 1000));
}

}  // namespace mervo
