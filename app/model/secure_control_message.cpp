/*
 * Maps the document's "message" text to a call answer; a missing or different text leaves the type
 * unspecified.
 */
#include "model/secure_control_message.h"

namespace mervo {

SecureControlMessage::SecureControlMessage(const Json& document) {
  const JsonReader r(document, "SecureControlMessage");
  const auto message = r.optText("message");
  // The results are dropped; reading still checks the kind of each value.
  r.optText("orig-message-type");
  r.optText("orig-message-identifier");
  r.optText("additional-payload");
  if (message == QLatin1String("avCallAccepted")) {
    _type = ScmType::acceptVoipCall;
  } else if (message == QLatin1String("avCallRejected")) {
    _type = ScmType::rejectVoipCall;
  }
}

}  // namespace mervo
