// A legacy message document as a client decrypts it: parsed, then read into message data.
#include "fuzz_target.h"

#include "model/chat_message_data.h"
#include "model/legacy_chat_message_data.h"

MERVO_FUZZ_TARGET(legacy_document) {
  try {
    const mervo::Json document = mervo::parseLegacyDocument(mervo::fuzz::bytesOf(data, size));
    const auto message = mervo::chatMessageDataFromLegacyDocument(
        document, QStringLiteral("100:{44444444-4444-4444-8444-444444444444}"), std::nullopt);
    MERVO_FUZZ_CHECK(message != nullptr);
    (void)message->toJson();
  } catch (const mervo::JsonReadError&) {
  } catch (const mervo::FormatError&) {
  }
}
