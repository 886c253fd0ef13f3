// Binary encoding, presence, unknown fields and closed enums of the generated wire types.
#include "api/pb/response_status.h"
#include "api/pb/wire_codec.h"
#include "api/pb/wire_shared.h"
#include "wire_test_util.h"

#include "net/mervo/pb/account_service.pb.h"
#include "net/mervo/pb/attachment_service.pb.h"
#include "net/mervo/pb/auth_service.pb.h"
#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/company.pb.h"
#include "net/mervo/pb/coupling_service.pb.h"
#include "net/mervo/pb/group.pb.h"
#include "net/mervo/pb/group_service.pb.h"
#include "net/mervo/pb/key.pb.h"
#include "net/mervo/pb/tenant.pb.h"
#include "net/mervo/pb/user_service.pb.h"
#include "net/mervo/pb/user_status_service.pb.h"
#include "net/mervo/pb/util.pb.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mervo::wire_encoding_test {
namespace {

namespace pb = net::mervo::pb;
using google::protobuf::Message;
using test::bytesOf;
using test::hexOf;
using wire::decodeWire;
using wire::encodeWire;

// One row of the byte table. The message is built inside encode, so rows can use different message
// types and still share one loop.
struct EncodeCase {
  const char* name;
  std::function<QByteArray()> encode;
  QByteArray expected;
};

// Pins exact bytes. A field key is the tag shifted left by three plus the wire type, where 0 is a
// varint and 2 is length-delimited; numbers are varints with the low seven bits first.
TEST(WireEncodingTest, ByteExamples) {
  const std::vector<EncodeCase> cases = {
      {"tag 31 takes a two-byte key",
       [] {
         // 31 * 8 + 2 = 250, which is above 127 and so needs two key bytes, FA 01. Length 1 and
         // the letter A follow.
         pb::ChatMessage m;
         m.set_legacy_recipient_key_xml("A");
         return encodeWire(m);
       },
       bytesOf({0xFA, 0x01, 0x01, 0x41})},
      {"contentType 99",
       [] {
         pb::ChatMessage m;
         m.set_content_type(pb::CONTENT_TYPE_LEGACY_CONTROL_MESSAGE);
         return encodeWire(m);
       },
       bytesOf({0x48, 0x63})},
      {"timedMessage set to false is written",
       [] {
         // The field tracks presence, so a false that was set is written as 70 00 and not dropped
         // as a default.
         pb::ChatMessage m;
         m.set_timed_message(false);
         return encodeWire(m);
       },
       bytesOf({0x70, 0x00})},
      {"a sent message carries type, content type and timedMessage in tag order",
       [] {
         // The setters run in the reverse of tag order on purpose. The output still follows the
         // tags 7, 9 and 14, with keys 38, 48 and 70.
         pb::ChatMessage m;
         m.set_timed_message(false);
         m.set_content_type(pb::CONTENT_TYPE_PLAINTEXT);
         m.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_REGULAR);
         return encodeWire(m);
       },
       bytesOf({0x38, 0x01, 0x48, 0x01, 0x70, 0x00})},
      {"control message type 300",
       [] {
         // 300 = 44 + 2 * 128, so the low group 2C gets the continuation bit and becomes AC,
         // followed by 02.
         pb::ControlMessageData m;
         m.set_type(pb::CONTROL_MESSAGE_GROUP_REVOKE_WRITERS);
         return encodeWire(m);
       },
       bytesOf({0x08, 0xAC, 0x02})},
      {"chunkSize 4,000,000",
       [] {
         // Key 20 is field 4 as a varint. The groups are 0, 18, 116 and 1: 18 * 128 + 116 * 16384
         // + 2097152 = 4000000.
         pb::StartUploadAttachment m;
         m.set_chunk_size(4000000);
         return encodeWire(m);
       },
       bytesOf({0x20, 0x80, 0x92, 0xF4, 0x01})},
      {"UnmuteUserRequest guid sits in field 2",
       [] {
         // Key 12 is field 2 with a length. The unknown-field table below shows the counterpart,
         // where field 1 of this message is not recognised.
         pb::UnmuteUserRequest m;
         m.set_guid("a");
         return encodeWire(m);
       },
       bytesOf({0x12, 0x01, 0x61})},
      {"online status nested in field 1",
       [] {
         // 0A 02 opens field 1 with two bytes of content, and those bytes, 08 02, are the inner
         // status field with value 2.
         pb::SetUserOnlineStatusRequest m;
         m.mutable_online_status()->set_status(pb::ONLINE_STATUS_TYPE_ONLINE);
         return encodeWire(m);
       },
       bytesOf({0x0A, 0x02, 0x08, 0x02})},
      {"setting groupDeleted clears groupUpdated",
       [] {
         // Both are members of one oneof, so the second mutable call discards the first along with
         // its guid. What remains is an empty message under tag 23, key BA 01 with length 0.
         pb::ControlMessageData m;
         m.mutable_group_updated()->set_group_guid("g");
         m.mutable_group_deleted();
         return encodeWire(m);
       },
       bytesOf({0xBA, 0x01, 0x00})},
      {"explicit empty text and zero are written",
       [] {
         // Two separate encodings joined together: 08 00 is the colour's alpha, 12 00 the tenant's
         // empty label. Neither would be written if it had not been set.
         pb::Color c;
         c.set_alpha(0);
         pb::Tenant t;
         t.set_label("");
         return encodeWire(c) + encodeWire(t);
       },
       bytesOf({0x08, 0x00, 0x12, 0x00})},
      {"a refusing download element carries its status in the oneof",
       [] {
         // 9A 03 is 26 + 3 * 128 = 410. The status sits in field 1 of the element and takes the
         // place of the data.
         pb::DownloadAttachmentResponse m;
         m.set_response_status(pb::RESPONSE_STATUS_GONE);
         return encodeWire(m);
       },
       bytesOf({0x08, 0x9A, 0x03})},
      {"Timestamp seconds in field 1",
       [] {
         pb::AccessTokenData m;
         m.mutable_expiration_date()->set_seconds(1);
         return encodeWire(m);
       },
       bytesOf({0x12, 0x02, 0x08, 0x01})},
      {"the largest upload status",
       [] {
         // 93 09 is 19 + 9 * 128 = 1171, so the status still fits a two-byte varint.
         pb::ResponseStatus s = pb::RESPONSE_STATUS_TOO_MANY_DEVICES;
         pb::UploadAttachmentResponse m;
         m.set_response_status(s);
         return encodeWire(m);
       },
       bytesOf({0x08, 0x93, 0x09})},
  };
  for (const auto& c : cases) {
    // Compared as hex text so that a mismatch prints readable bytes next to the name of the row.
    EXPECT_EQ(hexOf(c.encode()), hexOf(c.expected)) << c.name;
  }
}

// Checks that a full chunk costs five bytes of framing: one for the key of field 2 and four for
// the length 4000000, which makes 4000005 in total.
TEST(WireEncodingTest, FullUploadDataElement) {
  pb::UploadAttachmentRequest m;
  m.set_data(std::string(4000000, '\x5A'));
  const QByteArray encoded = encodeWire(m);
  EXPECT_EQ(encoded.size(), 4000005);
  EXPECT_EQ(hexOf(encoded.left(5)), hexOf(bytesOf({0x12, 0x80, 0x92, 0xF4, 0x01})));
  // The payload starts right behind the framing, and its last byte is the last byte of the
  // message, so nothing trails it.
  EXPECT_EQ(encoded.at(5), '\x5A');
  EXPECT_EQ(encoded.back(), '\x5A');
}

// Fields under tags that a message does not declare (and enum numbers it does not know) are
// kept and written again after the known fields.
struct UnknownCase {
  const char* name;
  // Points to protobuf's shared default instance, which the table does not own. It serves just to
  // create a message of the right type.
  const Message* prototype;
  QByteArray input;
  // Counts fields, not bytes: the ChatMessage row has nine unknown bytes that make up three
  // fields.
  int unknownCount;
  QByteArray reencoded;
};

TEST(WireEncodingTest, UnknownFieldsAreKeptAndWrittenLast) {
  // Where known and unknown fields are mixed, the expected bytes show the reordering. In the first
  // row the type 08 07 comes in ahead of the data 12 01 61 and goes out behind it. Unknown fields
  // keep their order among themselves, as tags 12, 19 and 26 do.
  const std::vector<UnknownCase> cases = {
      {"Key type 7", &pb::Key::default_instance(), bytesOf({0x08, 0x07, 0x12, 0x01, 0x61}), 1,
       bytesOf({0x12, 0x01, 0x61, 0x08, 0x07})},
      {"control message type 212", &pb::ControlMessageData::default_instance(),
       bytesOf({0x08, 0xD4, 0x01, 0x12, 0x01, 0x78}), 1,
       bytesOf({0x12, 0x01, 0x78, 0x08, 0xD4, 0x01})},
      {"ChatMessage tags 12, 19 and 26", &pb::ChatMessage::default_instance(),
       bytesOf({0x60, 0x05, 0x98, 0x01, 0x01, 0xD2, 0x01, 0x01, 0x41, 0x0A, 0x01, 0x67}), 3,
       bytesOf({0x0A, 0x01, 0x67, 0x60, 0x05, 0x98, 0x01, 0x01, 0xD2, 0x01, 0x01, 0x41})},
      {"ControlMessageData tags 3 and 9", &pb::ControlMessageData::default_instance(),
       bytesOf({0x18, 0x01, 0x4A, 0x00}), 2, bytesOf({0x18, 0x01, 0x4A, 0x00})},
      {"MdmConfig tag 8", &pb::MdmConfig::default_instance(), bytesOf({0x40, 0x01}), 1,
       bytesOf({0x40, 0x01})},
      {"FinishDownloadAttachment tag 1", &pb::FinishDownloadAttachment::default_instance(),
       bytesOf({0x0A, 0x01, 0x7A, 0x18, 0x05}), 1, bytesOf({0x18, 0x05, 0x0A, 0x01, 0x7A})},
      {"User tags 12 and 13", &pb::User::default_instance(), bytesOf({0x62, 0x00, 0x68, 0x01}), 2,
       bytesOf({0x62, 0x00, 0x68, 0x01})},
      {"GroupData tags 13 and 14", &pb::GroupData::default_instance(),
       bytesOf({0x7A, 0x01, 0x41, 0x6A, 0x00, 0x70, 0x02}), 2,
       bytesOf({0x7A, 0x01, 0x41, 0x6A, 0x00, 0x70, 0x02})},
      {"GroupInvitation tags 11 and 12", &pb::GroupInvitation::default_instance(),
       bytesOf({0x5A, 0x00, 0x62, 0x00}), 2, bytesOf({0x5A, 0x00, 0x62, 0x00})},
      {"CreateGroupRequest tag 7", &pb::CreateGroupRequest::default_instance(),
       bytesOf({0x3A, 0x01, 0x41}), 1, bytesOf({0x3A, 0x01, 0x41})},
      {"UnmuteUserRequest tag 1", &pb::UnmuteUserRequest::default_instance(),
       bytesOf({0x0A, 0x01, 0x61}), 1, bytesOf({0x0A, 0x01, 0x61})},
  };
  for (const auto& c : cases) {
    // New() returns an empty message of the prototype's own type and hands it to the caller, hence
    // the unique_ptr.
    std::unique_ptr<Message> m(c.prototype->New());
    // An unknown tag or enum number is not a decoding error. The assertion stops the test at once,
    // since the later checks would say nothing about a message that failed to decode.
    ASSERT_NO_THROW(decodeWire(*m, c.input)) << c.name;
    EXPECT_EQ(m->GetReflection()->GetUnknownFields(*m).field_count(), c.unknownCount) << c.name;
    EXPECT_EQ(hexOf(encodeWire(*m)), hexOf(c.reencoded)) << c.name;
  }
}

// Such a number goes to the unknown fields, so the field itself counts as absent and reads as its
// zero value. Code that needs to tell the two apart has to ask for presence or look at the unknown
// fields.
TEST(WireEncodingTest, ClosedEnumsReadUndeclaredNumbersAsZero) {
  const auto key = decodeWire<pb::Key>(bytesOf({0x08, 0x07, 0x12, 0x01, 0x61}));
  EXPECT_EQ(key.type(), pb::Key::KEY_TYPE_UNSPECIFIED);
  EXPECT_FALSE(key.has_type());
  // The undeclared type does not disturb the fields after it: the data behind it is still read.
  EXPECT_EQ(key.data(), "a");

  const auto control = decodeWire<pb::ControlMessageData>(bytesOf({0x08, 0xD4, 0x01}));
  EXPECT_EQ(control.type(), pb::CONTROL_MESSAGE_UNSPECIFIED);

  // A number inside a gap of the enum is undeclared too.
  const auto group = decodeWire<pb::GroupInvitation>(bytesOf({0x10, 0x08}));
  EXPECT_EQ(group.group_type(), pb::GROUP_TYPE_UNSPECIFIED);
  const auto content = decodeWire<pb::ChatMessage>(bytesOf({0x48, 0x04}));
  EXPECT_EQ(content.content_type(), pb::CONTENT_TYPE_UNSPECIFIED);
  EXPECT_FALSE(content.has_content_type());

  const auto mdm = decodeWire<pb::MdmConfig>(bytesOf({0x40, 0x01}));
  EXPECT_EQ(mdm.disable_export_chat(), pb::FLAG_UNSPECIFIED);
  // ListFields returns just the fields that are present and leaves out unknown ones, so an empty
  // list shows that tag 8 set nothing in the config.
  std::vector<const google::protobuf::FieldDescriptor*> set;
  mdm.GetReflection()->ListFields(mdm, &set);
  EXPECT_TRUE(set.empty());
}

TEST(WireEncodingTest, PresenceOfScalarsAndMessages) {
  // Absent message fields read as empty messages without presence.
  pb::Tenant tenant;
  EXPECT_FALSE(tenant.has_background_color());
  EXPECT_EQ(tenant.background_color().red(), 0u);
  EXPECT_EQ(tenant.background_color().alpha(), 0u);
  // Asked again because the reads in between must not create the colour. The plain getter returns
  // a shared default, whereas mutable_background_color() would have made it present.
  EXPECT_FALSE(tenant.has_background_color());

  const auto token = decodeWire<pb::AccessTokenData>(bytesOf({0x0A, 0x01, 0x74}));
  EXPECT_FALSE(token.has_expiration_date());
  EXPECT_EQ(token.expiration_date().seconds(), 0);

  // Explicit defaults survive a round trip as present.
  pb::ChatMessage sent;
  // The three values equal the defaults, so just the presence bits can tell them from unset
  // fields. iv is never set and has to stay absent on the other side.
  sent.set_guid("");
  sent.set_timed_message(false);
  sent.set_sender_client_build_number(0);
  const auto received = decodeWire<pb::ChatMessage>(encodeWire(sent));
  EXPECT_TRUE(received.has_guid());
  EXPECT_TRUE(received.has_timed_message());
  EXPECT_TRUE(received.has_sender_client_build_number());
  EXPECT_FALSE(received.has_iv());

  // 0A 01 61 carries field 1 alone, so the read confirmation is absent, while 10 00 carries it as
  // an explicit false. Both read as false, and the has-method is what separates them.
  const auto receiverAbsent = decodeWire<pb::GroupMessageReceiver>(bytesOf({0x0A, 0x01, 0x61}));
  EXPECT_FALSE(receiverAbsent.has_sends_read_confirmation());
  const auto receiverFalse = decodeWire<pb::GroupMessageReceiver>(bytesOf({0x10, 0x00}));
  EXPECT_TRUE(receiverFalse.has_sends_read_confirmation());
  EXPECT_FALSE(receiverFalse.sends_read_confirmation());

  // screenLockTimeout: tag 40, present with 0.
  const auto mdm = decodeWire<pb::MdmConfig>(bytesOf({0xC0, 0x02, 0x00}));
  EXPECT_TRUE(mdm.has_screen_lock_timeout());
  EXPECT_EQ(mdm.screen_lock_timeout(), 0u);
  EXPECT_FALSE(mdm.has_vanishing_message_ttl());

  // The bytes hold the value 1 in field 1, and confirmed still reads as absent, so a 1 under that
  // tag must not be taken for a confirmation.
  const auto confirmation = decodeWire<pb::AccountConfirmationResponse>(bytesOf({0x08, 0x01}));
  EXPECT_FALSE(confirmation.confirmed());
  EXPECT_FALSE(confirmation.has_confirmed());
}

// Covers both ways to meet a second member: through the setters and in received bytes.
TEST(WireEncodingTest, OneofsKeepOneMember) {
  pb::UploadAttachmentRequest upload;
  upload.mutable_start_upload_attachment()->set_transfer_id("t");
  upload.set_data("x");
  // set_data drops the start element together with its transfer id, so one request cannot carry
  // both the start and data.
  EXPECT_FALSE(upload.has_start_upload_attachment());
  EXPECT_EQ(upload.step_case(), pb::UploadAttachmentRequest::kData);

  // Two members on the wire: the last one read wins.
  const auto control =
      decodeWire<pb::ControlMessageData>(bytesOf({0x8A, 0x01, 0x00, 0xBA, 0x01, 0x00}));
  EXPECT_FALSE(control.has_group_updated());
  EXPECT_TRUE(control.has_group_deleted());
  EXPECT_EQ(hexOf(encodeWire(control)), hexOf(bytesOf({0xBA, 0x01, 0x00})));
}

// On the wire a map entry is a small message with the key in field 1 and the value in field 2.
// Here 12 03 opens the entry and 0A 01 6B is its key, so the value is missing and must read as an
// empty message instead of losing the entry.
TEST(WireEncodingTest, MapEntryWithoutValueReadsAsDefault) {
  // userMap (field 2) with one entry holding only the key "k".
  const auto search = decodeWire<pb::SearchUserResponse>(bytesOf({0x12, 0x03, 0x0A, 0x01, 0x6B}));
  ASSERT_EQ(search.user_map().size(), 1u);
  // at() is used because it looks up without inserting, so it cannot create the entry under test.
  const pb::User& user = search.user_map().at("k");
  std::vector<const google::protobuf::FieldDescriptor*> set;
  user.GetReflection()->ListFields(user, &set);
  EXPECT_TRUE(set.empty());

  const auto status =
      decodeWire<pb::GetUserOnlineStatusResponse>(bytesOf({0x12, 0x03, 0x0A, 0x01, 0x6B}));
  EXPECT_EQ(status.online_status_map().at("k").status(), pb::ONLINE_STATUS_TYPE_UNSPECIFIED);
  EXPECT_FALSE(status.online_status_map().at("k").has_last_online());
}

TEST(WireEncodingTest, InvalidBytesFailToDecode) {
  // Each input breaks a different rule. The first announces five bytes and has one; the last has
  // the low three bits set, which gives wire type 7, and no such type exists.
  const QByteArray invalid[] = {
      bytesOf({0x0A, 0x05, 0x61}),  // length beyond the end
      bytesOf({0x08}),              // varint cut off
      bytesOf({0x00, 0x01}),        // tag 0
      bytesOf({0x0F}),              // wire type 7
  };
  for (const QByteArray& bytes : invalid) {
    // A fresh message for each input, so nothing read from an earlier one can affect the next.
    pb::ChatMessage m;
    EXPECT_THROW(decodeWire(m, bytes), wire::WireFormatError) << hexOf(bytes);
  }
  try {
    // 12 09 announces nine bytes and ends there. The error text names the full message type and
    // the size of the input, but none of its content.
    decodeWire<pb::AuthResponse>(bytesOf({0x12, 0x09}));
    FAIL();
  } catch (const wire::WireFormatError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Cannot decode net.mervo.pb.AuthResponse from 2 bytes"));
  }
}

TEST(WireEncodingTest, EveryMessageTypeRoundTripsWhenFilled) {
  // The generated pool knows the files that are linked into this binary. A file that is not would
  // come back as null, which the assertion in the loop reports by name.
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  int checked = 0;
  for (const char* file : {"util",
                           "key",
                           "tenant",
                           "theme",
                           "account",
                           "account_service",
                           "auth_service",
                           "configuration",
                           "configuration_service",
                           "confirmation_service",
                           "device",
                           "device_service",
                           "chat_message",
                           "chat_message_data",
                           "chat_message_service",
                           "attachment_info",
                           "attachment_service",
                           "group",
                           "group_service",
                           "coupling_service",
                           "user_service",
                           "user_status",
                           "user_status_service",
                           "private_index_service",
                           "company",
                           "company_service"}) {
    const auto* fd = pool->FindFileByName(std::string("net/mervo/pb/") + file + ".proto");
    ASSERT_NE(fd, nullptr) << file;
    // Walks the top-level messages of the file. Nested types are not counted here and are reached
    // through the fields of the messages that use them.
    for (int i = 0; i < fd->message_type_count(); ++i) {
      const auto* prototype =
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(fd->message_type(i));
      std::unique_ptr<Message> original(prototype->New());
      // An empty message would encode to no bytes and pass without proving anything, so the fields
      // are filled before the round trip.
      test::fillAllFields(*original);
      std::unique_ptr<Message> copy(prototype->New());
      decodeWire(*copy, encodeWire(*original));
      EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*original, *copy))
          << fd->message_type(i)->full_name();
      ++checked;
    }
  }
  // Guards against messages silently dropping out of the loop. Adding or removing a top-level
  // message in one of the listed files means changing this number.
  EXPECT_EQ(checked, 168);
}

// Checks the encoder against a separate program. The raw mode knows no message definitions, so it
// shows the bare tags and values and does not depend on the generated classes.
TEST(WireEncodingTest, ProtocDecodeRawAgrees) {
  pb::ChatMessage m;
  m.set_guid("100:{g}");
  m.set_chat_message_type(pb::CHAT_MESSAGE_TYPE_CONTROL_MESSAGE);
  m.mutable_control_message_data()->set_type(pb::CONTROL_MESSAGE_GROUP_NEW_WRITERS);
  m.mutable_control_message_data()->mutable_group_new_writers()->add_new_writers("w1");
  m.mutable_date_sent()->set_seconds(1700000000);
  m.mutable_date_sent()->set_nanos(5);
  m.set_timed_message(false);
  m.add_attachment_infos()->set_size(4000000);
  m.set_legacy_recipient_key_xml("A");

  const QString protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
  ASSERT_FALSE(protoc.isEmpty()) << "protoc is part of the build tools";
  QProcess process;
  process.start(protoc, {QStringLiteral("--decode_raw")});
  ASSERT_TRUE(process.waitForStarted(10000));
  // The encoded message goes to protoc through its standard input.
  process.write(encodeWire(m));
  // protoc reads until the end of its input. Without closing the channel it would keep waiting,
  // and the wait below would run into its 30 seconds.
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  // The output follows the tag order, not the order of the setters. With no names to go by, enums
  // and booleans show as numbers: the message type as 2, the control type as 301 and the false
  // timed message as 0.
  EXPECT_EQ(process.readAllStandardOutput().toStdString(),
            "1: \"100:{g}\"\n"
            "7: 2\n"
            "11 {\n"
            "  1: 301\n"
            "  34 {\n"
            "    2: \"w1\"\n"
            "  }\n"
            "}\n"
            "13 {\n"
            "  1: 1700000000\n"
            "  2: 5\n"
            "}\n"
            "14: 0\n"
            "16 {\n"
            "  4: 4000000\n"
            "}\n"
            "31: \"A\"\n");
}

// The helpers accept any message type, including types that have no status at all.
TEST(WireStatusTest, ResponseStatusOfAnyResponse) {
  pb::AuthResponse none;
  // A missing status reads as unspecified and does not count as OK, so a response has to state its
  // success.
  EXPECT_EQ(wire::responseStatusOf(none), pb::RESPONSE_STATUS_UNSPECIFIED);
  EXPECT_FALSE(wire::hasResponseStatus(none));
  EXPECT_FALSE(wire::isOk(none));

  pb::AuthResponse ok;
  ok.set_response_status(pb::RESPONSE_STATUS_OK);
  EXPECT_TRUE(wire::isOk(ok));
  EXPECT_TRUE(wire::hasResponseStatus(ok));

  // Inside the download oneof.
  pb::DownloadAttachmentResponse refused;
  refused.set_response_status(pb::RESPONSE_STATUS_TOO_EARLY);
  EXPECT_EQ(wire::responseStatusOf(refused), pb::RESPONSE_STATUS_TOO_EARLY);
  pb::DownloadAttachmentResponse chunk;
  // The data occupies the oneof, so a chunk has no status. Code that reads a download must not
  // take a chunk without a status for a refusal.
  chunk.set_legacy_data("x");
  EXPECT_FALSE(wire::hasResponseStatus(chunk));

  // Messages without a status field.
  EXPECT_FALSE(wire::hasResponseStatus(pb::Empty()));
  // Asking a type without the field is allowed and gives the same unspecified value as an unset
  // status.
  EXPECT_EQ(wire::responseStatusOf(pb::Key()), pb::RESPONSE_STATUS_UNSPECIFIED);

  EXPECT_EQ(wire::responseStatusName(pb::RESPONSE_STATUS_NOT_A_ROOMMEMBER),
            QStringLiteral("RESPONSE_STATUS_NOT_A_ROOMMEMBER"));
  // A number without a declared name is given as its decimal text, so it can still be told apart
  // in a log.
  EXPECT_EQ(wire::responseStatusName(pb::ResponseStatus(9999)), QStringLiteral("9999"));
}

TEST(WireSharedTest, ColorAndTenantRules) {
  pb::Color color;
  // Channels are 32-bit on the wire and the low eight bits are kept: 0x1FF becomes 0xFF and 0x180
  // becomes 0x80. Clamping would have turned red into 0xFF as well.
  color.set_alpha(0x1FF);
  color.set_red(0x180);
  color.set_green(0x12);
  color.set_blue(255);
  const QColor c = wire::colorFromWire(color);
  EXPECT_EQ(c.alpha(), 0xFF);
  EXPECT_EQ(c.red(), 0x80);
  EXPECT_EQ(c.green(), 0x12);
  EXPECT_EQ(c.blue(), 0xFF);
  // An unset colour has alpha 0, so it comes out fully transparent and not as opaque black.
  EXPECT_EQ(wire::colorFromWire(pb::Color()).alpha(), 0);

  EXPECT_EQ(wire::tenantTypeForLabel(u"ba"), pb::TENANT_TYPE_BA);
  EXPECT_EQ(wire::tenantTypeForLabel(u"default"), pb::TENANT_TYPE_DEFAULT);
  // The label is compared with its case, so BA in capitals falls back to the default type, as the
  // empty label does.
  EXPECT_EQ(wire::tenantTypeForLabel(u"BA"), pb::TENANT_TYPE_DEFAULT);
  EXPECT_EQ(wire::tenantTypeForLabel(u""), pb::TENANT_TYPE_DEFAULT);
}

// Text and bytes are replaced by their length, so secrets and tokens do not end up in a log. Field
// names, enum names and the structure stay readable.
TEST(WireCodecTest, LogTextShowsLengthsNotContent) {
  pb::AuthRequest request;
  request.set_application_secret("top-secret");
  request.set_device_token("token-xyz");
  request.set_bundle_id("unknown");
  EXPECT_EQ(wire::wireLogText(request),
            QStringLiteral("AuthRequest{application_secret: <10 chars>, device_token: <9 chars>, "
                           "bundle_id: <7 chars>}"));

  const auto key = decodeWire<pb::Key>(bytesOf({0x08, 0x07, 0x12, 0x01, 0x61}));
  // Type 7 is not declared, so it shows up in the count of unknown fields and not under its name.
  // Byte fields are counted in bytes, text fields in chars.
  EXPECT_EQ(wire::wireLogText(key), QStringLiteral("Key{data: <1 bytes>, 1 unknown}"));

  pb::ControlMessageData control;
  control.set_type(pb::CONTROL_MESSAGE_MESSAGE_READ);
  control.mutable_message_read()->add_message_guids("g1");
  control.mutable_message_read()->add_message_guids("g2");
  // Nested messages are written with their own type name, and a repeated field gives one length
  // per element, so the number of guids can be seen but not their values.
  EXPECT_EQ(wire::wireLogText(control),
            QStringLiteral("ControlMessageData{type: CONTROL_MESSAGE_MESSAGE_READ, message_read: "
                           "MessageRead{message_guids: [<2 chars>, <2 chars>]}}"));
}

}  // namespace
}  // namespace mervo::wire_encoding_test
