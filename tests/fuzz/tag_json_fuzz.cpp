// The tag-keyed JSON of received wire messages (the incoming queue keeps raw chat messages this
// way): the first byte picks the message. What reads writes back, and the written text reads
// back to the same text.
#include "fuzz_target.h"
#include "wire_messages.h"

#include "api/pb/wire_json.h"

MERVO_FUZZ_TARGET(tag_json) {
  if (size == 0) return;
  auto message = mervo::fuzz::receivedMessage(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    mervo::wire::mergeFromTagJsonText(*message, text);
  } catch (const mervo::wire::TagJsonError&) {
    return;
  }
  std::string written;
  try {
    written = mervo::wire::toTagJsonText(*message);
  } catch (const mervo::wire::TagJsonError&) {
    return;  // a string field that is not UTF-8
  }
  auto again = mervo::fuzz::receivedMessage(data[0]);
  mervo::wire::mergeFromTagJsonText(*again, written);
  MERVO_FUZZ_CHECK(mervo::wire::toTagJsonText(*again) == written);
}
