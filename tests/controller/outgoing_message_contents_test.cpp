/*
 * Pins the exact text built for call invitations, call answers and voice durations, so a change of
 * spacing, key order or number format fails here.
 */
#include "controller/outgoing_message_contents.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace mervo::outgoing_message_contents_test {
namespace {

TEST(OutgoingMessageContents, CallTextsByteForByte) {
  EXPECT_EQ(callInvitationIdentifier("pw", "room", "host"), "pw@room@host");
  // The identifier has the invitation's password, room and host order, and a host passed with its
  // scheme keeps it unescaped.
  EXPECT_EQ(callAnswerText(true, "pw", "room", "https://host"),
            "{ \"message\": \"avCallAccepted\", \"orig-message-type\": "
            "\"text/x-mervo-call-invite\", \"orig-message-identifier\":\"pw@room@https://host\", "
            "\"additional-payload\": \"me\"}");
  EXPECT_EQ(callAnswerText(false, "pw", "room", "host"),
            "{ \"message\": \"avCallRejected\", \"orig-message-type\": "
            "\"text/x-mervo-call-invite\", \"orig-message-identifier\":\"pw@room@host\", "
            "\"additional-payload\": \"me\"}");
}

TEST(OutgoingMessageContents, VoiceDurations) {
  EXPECT_EQ(voiceDurationContent(12.345), QByteArray("{\"duration\":12.345}"));
  // The forwarded form drops the fraction yet still writes one decimal, so 12.345 becomes 12.0.
  EXPECT_EQ(forwardedVoiceDurationContent(12.345), QByteArray("{\"duration\":12.0}"));
}

}  // namespace
}  // namespace mervo::outgoing_message_contents_test
