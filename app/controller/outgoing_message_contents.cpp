/*
 * Builds message contents purely from the arguments: the call answer embeds the same identifier
 * string that names the invitation, while both voice durations are serialized from a one-field
 * JSON object.
 */
#include "controller/outgoing_message_contents.h"

#include "functions/json.h"

#include <cmath>

namespace mervo {

QString callInvitationIdentifier(const QString& password, const QString& room,
                                 const QString& server) {
  return password + u'@' + room + u'@' + server;
}

// A single arg call fills both placeholders in one pass, so a "%1" inside the password stays as it
// is.
QString callAnswerText(bool accept, const QString& password, const QString& room,
                       const QString& server) {
  // Written by hand: the colon after the identifier's name has no blank, unlike the others.
  return QStringLiteral(
             "{ \"message\": \"%1\", \"orig-message-type\": "
             "\"text/x-mervo-call-invite\", \"orig-message-identifier\":\"%2\", "
             "\"additional-payload\": \"me\"}")
      .arg(accept ? QStringLiteral("avCallAccepted") : QStringLiteral("avCallRejected"),
           callInvitationIdentifier(password, room, server));
}

QByteArray voiceDurationContent(double seconds) {
  Json json = Json::object();
  // Rounds to the nearest millisecond: 12.3456 becomes 12346 / 1000 = 12.346.
  json["duration"] = std::round(seconds * 1000.0) / 1000.0;
  return toJsonBytes(json);
}

QByteArray forwardedVoiceDurationContent(double audioDurationInSec) {
  Json json = Json::object();
  // Cuts instead of rounding, so 12.9 gives 12 and 0.9 gives 0.
  json["duration"] = std::trunc(audioDurationInSec);
  return toJsonBytes(json);
}

}  // namespace mervo
