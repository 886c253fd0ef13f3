// The binary wire form of received messages: the first byte picks the message. What decodes
// logs, encodes and decodes again to the same bytes, and survives the tag-keyed JSON form.
#include "fuzz_target.h"
#include "wire_messages.h"

#include "api/pb/wire_codec.h"
#include "api/pb/wire_json.h"

MERVO_FUZZ_TARGET(wire_binary) {
  if (size == 0) return;
  auto message = mervo::fuzz::receivedMessage(data[0]);
  const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
  try {
    mervo::wire::decodeWire(*message, bytes);
  } catch (const mervo::wire::WireFormatError&) {
    return;
  }
  (void)mervo::wire::wireLogText(*message);
  const QByteArray encoded = mervo::wire::encodeWire(*message);
  auto again = mervo::fuzz::receivedMessage(data[0]);
  mervo::wire::decodeWire(*again, encoded);
  MERVO_FUZZ_CHECK(mervo::wire::encodeWire(*again) == encoded);
  try {
    const std::string json = mervo::wire::toTagJsonText(*message);
    auto fromJson = mervo::fuzz::receivedMessage(data[0]);
    mervo::wire::mergeFromTagJsonText(*fromJson, json);
  } catch (const mervo::wire::TagJsonError&) {
    // proto2 strings may hold bytes that are not UTF-8; JSON cannot carry them.
  }
}
