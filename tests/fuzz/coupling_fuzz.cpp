// The sync data a newly coupled device receives: the first byte picks the reader (a message
// record with its recipients, a group, a contact).
#include "fuzz_target.h"

#include "model/coupling_sync_data.h"
#include "model/device_coupling_message.h"
#include "model/group.h"
#include "model/message_recipient.h"

MERVO_FUZZ_TARGET(coupling) {
  if (size == 0) return;
  try {
    const mervo::Json json = mervo::parseJson(mervo::fuzz::bytesOf(data + 1, size - 1));
    switch (data[0] % 3) {
      case 0: {
        const auto readRecipient = [](const mervo::Json& recipient) {
          return mervo::MessageRecipient::fromCouplingJson(recipient) != nullptr;
        };
        (void)mervo::DeviceCouplingMessage::fromCouplingJson(json, readRecipient);
        break;
      }
      case 1:
        if (const auto group = mervo::Group::fromDeviceCouplingJson(json)) (void)group->toJson();
        break;
      default:
        (void)mervo::CouplingContact::fromJson(json).toJson();
        break;
    }
  } catch (const mervo::JsonReadError&) {
  }
}
