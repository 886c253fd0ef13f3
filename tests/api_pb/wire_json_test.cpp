// The tag-keyed JSON form: writing, lenient reading and its exact error texts.
#include "api/pb/wire_json.h"
#include "api/pb/wire_codec.h"
#include "wire_test_util.h"

#include "net/mervo/pb/attachment_service.pb.h"
#include "net/mervo/pb/chat_message.pb.h"
#include "net/mervo/pb/key.pb.h"
#include "net/mervo/pb/user_service.pb.h"
#include "net/mervo/pb/user_status_service.pb.h"

#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace mervo {
namespace {

namespace pb = net::mervo::pb;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using Json = nlohmann::ordered_json;
using wire::mergeFromTagJsonText;
using wire::messageFromTagJsonText;
using wire::TagJsonError;
using wire::toTagJsonText;

// Drives the tag-keyed JSON writer and reader through generated protobuf messages and compares
// exact texts, values and errors. Writing tests set fields or decode wire bytes and then match the
// whole string, so field order and the quoting of numbers count as much as content. Reading tests
// run small JSON snippets through the merge and inspect the result, or catch TagJsonError and
// match its text. One sweep fills the messages of 26 schema files and sends them out and back,
// which ties both directions together. The last tests cover held-aside unknown keys, failed merges
// and hostile or oversized input.
TEST(WireJsonTest, WritesPresentFieldsByTagWithTheirJsonKinds) {
  pb::ChatMessage m;
  // Set out of tag order on purpose.
  m.set_legacy_recipient_key_xml("A");
  // The largest uint32 is expected as the plain number 4294967295; a signed conversion on the way
  // out would turn it into -1.
  m.add_attachment_infos()->set_size(4294967295u);
  // The field has presence, so an explicit false must appear as "14":false instead of being
  // skipped as a default.
  m.set_timed_message(false);
  // Seconds are 64-bit and come out as a quoted string, while the 32-bit nanos stay a bare number:
  // {"1":"1700000000","2":5}.
  m.mutable_date_sent()->set_seconds(1700000000);
  m.mutable_date_sent()->set_nanos(5);
  m.mutable_control_message_data()->set_type(pb::CONTROL_MESSAGE_GROUP_REVOKE_WRITERS);
  m.set_content_type(pb::CONTENT_TYPE_LEGACY_CONTROL_MESSAGE);
  // The explicit length 4 is needed because the first byte is zero and would end a C string at
  // once. The bytes 00 01 02 ff encode to "AAEC/w==".
  m.set_iv(std::string("\x00\x01\x02\xff", 4));
  m.set_guid("100:{g}");
  m.add_group_message_receivers();
  m.mutable_group_message_receivers(0)->set_sends_read_confirmation(true);
  // The match is on the raw text, so it also fixes ascending tag order, enums as numbers (99 and
  // 300) and the absence of whitespace.
  EXPECT_EQ(toTagJsonText(m), R"({"1":"100:{g}","3":"AAEC/w==","9":99,"11":{"1":300},)"
                              R"("13":{"1":"1700000000","2":5},"14":false,"16":[{"4":4294967295}],)"
                              R"("17":[{"2":true}],"31":"QQ=="})");

  // An empty list is left out; an empty message that is present is written.
  pb::UserInfoResponse empty;
  // Asking for the mutable container adds no element, so there is still nothing to write.
  empty.mutable_users();
  EXPECT_EQ(toTagJsonText(empty), "{}");
  pb::ControlMessageData control;
  // The mutable accessor marks the submessage as present although none of its fields is set, which
  // is why {} appears under tag 23.
  control.mutable_group_deleted();
  EXPECT_EQ(toTagJsonText(control), R"({"23":{}})");
}

TEST(WireJsonTest, UnknownBinaryFieldsAreNotWritten) {
  // 08 07 is tag 1 with varint 7, and 12 01 61 is tag 2 with the single byte "a". The 7 is not
  // written, so just the base64 of "a", "YQ==", remains.
  const auto key = wire::decodeWire<pb::Key>(test::bytesOf({0x08, 0x07, 0x12, 0x01, 0x61}));
  EXPECT_EQ(toTagJsonText(key), R"({"2":"YQ=="})");
  // 0x60 is 12 * 8 + 0, so tag 12 as a varint; a chat message declares no such tag.
  const auto chat = wire::decodeWire<pb::ChatMessage>(test::bytesOf({0x60, 0x05}));
  EXPECT_EQ(toTagJsonText(chat), "{}");
}

TEST(WireJsonTest, MapsAreListsOfKeyValueObjects) {
  pb::SearchUserResponse m;
  (*m.mutable_user_map())["b"].set_guid("gb");
  (*m.mutable_user_map())["a"];
  // "b" was inserted first but "a" is written first: entries are sorted by key, which keeps the
  // text stable although protobuf maps have no fixed order. The bare operator[] created an empty
  // value, written as "2":{}.
  EXPECT_EQ(toTagJsonText(m), R"({"2":[{"1":"a","2":{}},{"1":"b","2":{"1":"gb"}}]})");

  // Entry "k" has no "2" member and must still produce a map entry, holding a default value. Entry
  // "j" nests a message whose 64-bit seconds arrive quoted.
  const auto read = messageFromTagJsonText<pb::GetUserOnlineStatusResponse>(
      R"({"1":1,"2":[{"1":"k"},{"1":"j","2":{"1":2,"2":{"1":"60"}}}]})");
  ASSERT_EQ(read.online_status_map().size(), 2u);
  EXPECT_EQ(read.online_status_map().at("k").status(), pb::ONLINE_STATUS_TYPE_UNSPECIFIED);
  EXPECT_FALSE(read.online_status_map().at("k").has_last_online());
  EXPECT_EQ(read.online_status_map().at("j").status(), pb::ONLINE_STATUS_TYPE_ONLINE);
  EXPECT_EQ(read.online_status_map().at("j").last_online().seconds(), 60);
}

// Fills, writes, reads back and compares the top-level messages of the listed files. A new schema
// file has to be added to this list and the total at the end adjusted.
TEST(WireJsonTest, EveryMessageTypeRoundTripsWhenFilled) {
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
    for (int i = 0; i < fd->message_type_count(); ++i) {
      const auto* prototype =
          google::protobuf::MessageFactory::generated_factory()->GetPrototype(fd->message_type(i));
      // The factory hands out a shared prototype that must not be modified; New() makes a separate
      // instance owned by the caller.
      std::unique_ptr<Message> original(prototype->New());
      test::fillAllFields(*original);
      const std::string text = toTagJsonText(*original);
      std::unique_ptr<Message> copy(prototype->New());
      ASSERT_NO_THROW(mergeFromTagJsonText(*copy, text)) << fd->message_type(i)->full_name();
      // Equality of the messages shows that the reader lost nothing; the second text comparison
      // shows that writing the copy gives the same bytes again.
      EXPECT_TRUE(MessageDifferencer::Equals(*original, *copy))
          << fd->message_type(i)->full_name() << ": " << text;
      EXPECT_EQ(toTagJsonText(*copy), text);
      ++checked;
    }
  }
  // The total catches a message that drops out of the sweep unnoticed. It equals the message count
  // in the schema test, which also descends into nested types but leaves out map entries.
  EXPECT_EQ(checked, 168);
}

// Runs accepted but unusual spellings, one fresh message per row, so that no row can lean on a
// value set by another.
TEST(WireJsonTest, LenientReading) {
  struct Case {
    const char* json;
    std::function<bool(const pb::ChatMessage&)> check;
  };
  // Negative input for the unsigned tag 18 wraps modulo 2^32: -1 gives 4294967295 and "-2" gives
  // 4294967294. Base64 may come without padding, so "QQ" reads as "A", and an empty string still
  // makes the bytes field present.
  const std::vector<Case> cases = {
      {R"({"14":true})", [](const auto& m) { return m.timed_message(); }},
      {R"({"14":"true"})", [](const auto& m) { return m.timed_message(); }},
      {R"({"14":1})", [](const auto& m) { return m.timed_message(); }},
      {R"({"14":"false"})",
       [](const auto& m) { return m.has_timed_message() && !m.timed_message(); }},
      {R"({"14":0})", [](const auto& m) { return m.has_timed_message() && !m.timed_message(); }},
      {R"({"18":-1})", [](const auto& m) { return m.sender_client_build_number() == 4294967295u; }},
      {R"({"18":"-2"})",
       [](const auto& m) { return m.sender_client_build_number() == 4294967294u; }},
      {R"({"18":"123"})", [](const auto& m) { return m.sender_client_build_number() == 123u; }},
      {R"({"18":4294967295})",
       [](const auto& m) { return m.sender_client_build_number() == 4294967295u; }},
      {R"({"9":"99"})",
       [](const auto& m) { return m.content_type() == pb::CONTENT_TYPE_LEGACY_CONTROL_MESSAGE; }},
      {R"({"9":14})",
       [](const auto& m) { return m.content_type() == pb::CONTENT_TYPE_AUIDO_RECORDING; }},
      // Undeclared enum numbers leave the field absent, in a gap or outside the table.
      {R"({"9":4})", [](const auto& m) { return !m.has_content_type(); }},
      {R"({"11":{"1":"99"}})",
       [](const auto& m) {
         // Dropping the undeclared number must not drop the enclosing message: tag 11 stays
         // present with its type unset.
         return m.has_control_message_data() && !m.control_message_data().has_type();
       }},
      {R"({"11":{"1":212}})", [](const auto& m) { return !m.control_message_data().has_type(); }},
      {R"({"13":{"1":1700000000,"2":"5"}})",
       [](const auto& m) {
         return m.date_sent().seconds() == 1700000000 && m.date_sent().nanos() == 5;
       }},
      {R"({"13":{"1":"-62135596800"}})",
       [](const auto& m) { return m.date_sent().seconds() == -62135596800; }},
      {R"({"3":"AAEC/w=="})",
       [](const auto& m) { return m.iv() == std::string("\x00\x01\x02\xff", 4); }},
      {R"({"3":""})", [](const auto& m) { return m.has_iv() && m.iv().empty(); }},
      {R"({"3":"QQ"})", [](const auto& m) { return m.iv() == "A"; }},
      {R"({"16":[]})", [](const auto& m) { return m.attachment_infos_size() == 0; }},
      {R"({"16":[{"1":"a"},{}]})",
       [](const auto& m) {
         return m.attachment_infos_size() == 2 && m.attachment_infos(0).attachment_guid() == "a";
       }},
      {R"({"11":{"17":{"1":"g"},"23":{}}})",
       [](const auto& m) {
         // Tags 17 and 23 belong to the same oneof, so setting the second clears the first and
         // just one of them survives.
         return m.control_message_data().has_group_deleted() &&
                !m.control_message_data().has_group_updated();
       }},
  };
  for (const auto& c : cases) {
    pb::ChatMessage m;
    ASSERT_NO_THROW(mergeFromTagJsonText(m, c.json)) << c.json;
    EXPECT_TRUE(c.check(m)) << c.json;
  }
}

// Checks the full error text and, where a row gives one, the separate kind string. A null kind
// skips that second check because an earlier row with the same kind already covers it.
TEST(WireJsonTest, WrongKindsFailWithTheirTexts) {
  struct Case {
    const char* json;
    const char* message;
    const char* kind;
  };
  // Strings are quoted in the error without their JSON quotes (got yes), other values as JSON text
  // (got ["a"]). The range rows sit one past the limit: 4294967296 is 2^32 for an unsigned field,
  // 2147483648 is 2^31 for a signed one. "QUJDQ" fails because one leftover base64 character
  // carries 6 bits, too few for a byte.
  const std::vector<Case> cases = {
      {R"({"14":"yes"})", R"(Expected type bool (true, false, "true", "false", 1, 0), got yes)",
       R"(bool (true, false, "true", "false", 1, 0))"},
      {R"({"14":2})", R"(Expected type bool (true, false, "true", "false", 1, 0), got 2)", nullptr},
      {R"({"14":"True"})", R"(Expected type bool (true, false, "true", "false", 1, 0), got True)",
       nullptr},
      {R"({"3":5})", "Expected type Base64 String, got 5", "Base64 String"},
      {R"({"3":"not*base64"})", "Expected type Base64 String, got not*base64", nullptr},
      {R"({"3":"QUJDQ"})", "Expected type Base64 String, got QUJDQ", nullptr},
      {R"({"3":"QQ=A"})", "Expected type Base64 String, got QQ=A", nullptr},
      {R"({"1":5})", "Expected type String, got 5", "String"},
      {R"({"1":null})", "Expected type String, got null", nullptr},
      {R"({"1":["a"]})", R"(Expected type String, got ["a"])", nullptr},
      {R"({"18":"x1"})", "Expected type int or stringified int, got x1", "int or stringified int"},
      {R"({"18":1.5})", "Expected type int or stringified int, got 1.5", nullptr},
      {R"({"18":4294967296})", "Expected type int or stringified int, got 4294967296", nullptr},
      {R"({"18":" 7"})", "Expected type int or stringified int, got  7", nullptr},
      {R"({"9":true})", "Expected type int or stringified int, got true", nullptr},
      {R"({"13":{"1":"abc"}})", "Expected type int or stringified int, got abc", nullptr},
      {R"({"13":{"2":2147483648}})", "Expected type int or stringified int, got 2147483648",
       nullptr},
      {R"({"11":"x"})", "Expected type nested message or group, got x", "nested message or group"},
      {R"({"11":[1]})", "Expected type nested message or group, got [1]", nullptr},
      {R"({"16":[1]})", "Expected type nested message or group, got 1", nullptr},
      {R"([])", "Expected type nested message or group, got []", nullptr},
  };
  for (const auto& c : cases) {
    pb::ChatMessage m;
    // A plain try block is used because EXPECT_THROW would not give access to the caught error's
    // text.
    try {
      mergeFromTagJsonText(m, c.json);
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const TagJsonError& e) {
      EXPECT_EQ(e.message().toStdString(), c.message) << c.json;
      if (c.kind) {
        EXPECT_EQ(e.expectedKind().toStdString(), c.kind) << c.json;
      }
    }
  }
}

TEST(WireJsonTest, FloatingKindsOfTheGenericReader) {
  // The schema has no floating-point fields; the reader handles them for completeness.
  google::protobuf::DoubleValue value;
  // Quoted and bare numbers are both taken, and the second merge into the same message replaces
  // 2.5 by 3.
  mergeFromTagJsonText(value, R"({"1":"2.5"})");
  EXPECT_EQ(value.value(), 2.5);
  mergeFromTagJsonText(value, R"({"1":3})");
  EXPECT_EQ(value.value(), 3.0);
  try {
    mergeFromTagJsonText(value, R"({"1":"abc"})");
    ADD_FAILURE();
  } catch (const TagJsonError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Expected type num or stringified num, got abc"));
  }
}

// Signs, spaces, trailing letters and the empty key are refused, also one level down inside tag
// 11. Undeclared keys made of digits are a different case and are kept.
TEST(WireJsonTest, KeysMustBeDecimalNumbers) {
  for (const char* json : {R"({"abc":1})", R"({"1a":"x"})", R"({"-1":"x"})", R"({" 1":"x"})",
                           R"({"":"x"})", R"({"11":{"type":1}})"}) {
    pb::ChatMessage m;
    EXPECT_THROW(mergeFromTagJsonText(m, json), TagJsonError) << json;
  }
}

TEST(WireJsonTest, UndeclaredDecimalKeysAreHeldAsideAndWrittenBackInTagOrder) {
  // 12 and 99999999999 are no tags of a chat message, 5 none of its control data: fields of a
  // newer server, which a stored message keeps.
  const auto m = messageFromTagJsonText<pb::ChatMessage>(
      R"({"12":5,"1":"g","99999999999":{"b":[1,2.5],"a":null},"11":{"5":"x"}})");
  EXPECT_EQ(m.guid(), "g");
  EXPECT_TRUE(m.has_control_message_data());
  // Held keys are merged numerically with declared ones, so 12 follows 11. Inside a held value the
  // member order "b", "a" stays, and its keys need not be numbers.
  EXPECT_EQ(toTagJsonText(m),
            R"({"1":"g","11":{"5":"x"},"12":5,"99999999999":{"b":[1,2.5],"a":null}})");
  // Copies keep them; a later read of the same key replaces the value.
  pb::ChatMessage copy = m;
  mergeFromTagJsonText(copy, R"({"12":6})");
  EXPECT_EQ(toTagJsonText(copy),
            R"({"1":"g","11":{"5":"x"},"12":6,"99999999999":{"b":[1,2.5],"a":null}})");

  // Undeclared fields of the binary form are not written into this form.
  pb::ChatMessage decoded;
  ASSERT_TRUE(decoded.ParseFromString(std::string("\x0a\x01g\x60\x07", 5)));  // 1: "g", 12: 7
  // The parser did keep the field, so its absence from the text below is the writer's doing.
  EXPECT_EQ(decoded.GetReflection()->GetUnknownFields(decoded).field_count(), 1);
  EXPECT_EQ(toTagJsonText(decoded), R"({"1":"g"})");

  // The group that holds them may come in binary bytes from outside: a value nested too deep to
  // write back is dropped, the others stay.
  pb::ChatMessage crafted;
  // 536870911 is 2^29 - 1, the highest field number protobuf allows. Inside the group, field 1
  // holds a key and the field 2 after it the value's JSON text.
  auto* pairs = crafted.GetReflection()->MutableUnknownFields(&crafted)->AddGroup(536870911);
  pairs->AddLengthDelimited(1, "12");
  // The brackets balance, so the text is well formed and depth is the sole reason to drop it.
  pairs->AddLengthDelimited(2, std::string(200'000, '[') + std::string(200'000, ']'));
  pairs->AddLengthDelimited(1, "13");
  pairs->AddLengthDelimited(2, "[1]");
  pb::ChatMessage received;
  // Serializing and parsing again makes the group arrive as wire bytes, not through the reader.
  ASSERT_TRUE(received.ParseFromString(crafted.SerializeAsString()));
  EXPECT_EQ(toTagJsonText(received), R"({"13":[1]})");
}

TEST(WireJsonTest, FailedReadLeavesTheMessageAsItWas) {
  pb::ChatMessage m;
  m.set_guid("x");
  // "1":"y" is valid and comes before the failing "3":5, so the old guid shows that a failed merge
  // applies none of its fields.
  EXPECT_THROW(mergeFromTagJsonText(m, R"({"1":"y","3":5})"), TagJsonError);
  EXPECT_EQ(m.guid(), "x");
  EXPECT_FALSE(m.has_iv());

  // Merging adds to lists and replaces singular values.
  m.add_attachment_infos()->set_attachment_guid("a");
  mergeFromTagJsonText(m, R"({"1":"y","16":[{"1":"b"}]})");
  EXPECT_EQ(m.guid(), "y");
  EXPECT_EQ(m.attachment_infos_size(), 2);
}

TEST(WireJsonTest, TextErrorsDoNotQuoteTheInput) {
  pb::ChatMessage m;
  try {
    mergeFromTagJsonText(m, R"({"1":"secret)");
    ADD_FAILURE();
  } catch (const TagJsonError& e) {
    EXPECT_FALSE(e.message().contains(QStringLiteral("secret")));
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Not JSON text")));
  }

  // A long value is cut short in the error text, and deep nesting is refused before parsing.
  try {
    // An array under a string tag fails by kind, and the error would quote all thousand characters
    // if the value were not shortened.
    mergeFromTagJsonText(m, "{\"1\":[\"" + std::string(1000, 's') + "\"]}");
    ADD_FAILURE();
  } catch (const TagJsonError& e) {
    EXPECT_LT(e.message().size(), 80);
  }
  // A number beyond a double's range is an error of the reader, not an escaping exception.
  try {
    // nlohmann reports number overflow as out_of_range, not parse_error, so handling just the
    // latter would let it through.
    mergeFromTagJsonText(m, "1111E11111111111111111111111111111111111111111111111}");
    ADD_FAILURE();
  } catch (const TagJsonError& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Not JSON text"))) << e.what();
  }
  // Well-formed JSON with 200,000 nested arrays; refusing it by depth avoids recursion that could
  // exhaust the stack.
  const std::string deep = "{\"1\":" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
  try {
    mergeFromTagJsonText(m, deep);
    ADD_FAILURE();
  } catch (const TagJsonError& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Not JSON text"))) << e.what();
  }

  pb::ChatMessage invalidUtf8;
  // The byte 0xff cannot occur in UTF-8, but the setter accepts it, so the failure has to surface
  // when the JSON text is written.
  invalidUtf8.set_guid("\xff");
  EXPECT_THROW(toTagJsonText(invalidUtf8), TagJsonError);
}

}  // namespace
}  // namespace mervo
