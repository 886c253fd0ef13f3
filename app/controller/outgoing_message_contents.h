// The byte-exact contents of outgoing messages that the peer parses as text: the call
// invitation, the call answers and the voice recording's duration.
#pragma once

#include <QByteArray>
#include <QString>

namespace mervo {

// "password@room@server".
QString callInvitationIdentifier(const QString& password, const QString& room,
                                 const QString& server);
// The legacy control text answering a call invitation; its spacing is what peers expect.
QString callAnswerText(bool accept, const QString& password, const QString& room,
                       const QString& server);
// {"duration":12.345}: seconds with the milliseconds in the fraction.
QByteArray voiceDurationContent(double seconds);
// A forwarded voice message: the duration cut to whole seconds ({"duration":12.0}).
QByteArray forwardedVoiceDurationContent(double audioDurationInSec);

}  // namespace mervo
