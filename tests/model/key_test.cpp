/*
 * Checks how keys and key pairs travel between memory, JSON and protobuf messages, and how a new
 * set of pairs is generated. JSON carries the type as a lower-case name and the data as base64,
 * and reading it is strict about the type but lenient about the data. Maps by key type keep the
 * order of insertion, which the tests rely on when they step through them. The last test makes
 * real RSA and X25519 pairs and recomputes one half from the other.
 */
#include "model/key.h"

#include "security/rsa_crypto.h"
#include "security/x25519.h"
#include "support/log_capture.h"
#include "support/rsa_pool.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/key.pb.h"

#include <google/protobuf/repeated_ptr_field.h>

#include <gtest/gtest.h>

namespace mervo::key_test {
namespace {

namespace pb = net::mervo::pb;

// The data is taken as a C string, so it ends at the first zero byte.
pb::Key wireKey(pb::Key::KeyType type, const char* data) {
  pb::Key key;
  key.set_type(type);
  key.set_data(data);
  return key;
}

TEST(OVKeyTest, JsonFormAndRoundTrip) {
  // The bytes 1, 2, 3 split into the 6-bit groups 0, 16, 8, 3, which base64 writes as "AQID".
  const OVKey key(OVKeyType::rsa, "\x01\x02\x03");
  EXPECT_EQ(toJsonBytes(key.toJson()), QByteArray(R"({"type":"rsa","data":"AQID"})"));
  EXPECT_EQ(OVKey::fromJson(key.toJson()), key);
  const OVKeyPair pair(OVKey(OVKeyType::ecc, "p"), OVKey(OVKeyType::ecc, "q"));
  EXPECT_EQ(toJsonBytes(pair.toJson()), QByteArray(R"({"privateKey":{"type":"ecc","data":"cA=="},)"
                                                   R"("publicKey":{"type":"ecc","data":"cQ=="}})"));
  EXPECT_EQ(OVKeyPair::fromJson(pair.toJson()), pair);
}

// Data that is missing, null or not base64 reads as empty, whereas a type that is missing, null or
// unknown throws. Names are case-sensitive: "rsa" is accepted and "RSA" is not.
TEST(OVKeyTest, FromJsonCases) {
  struct Case {
    const char* json;
    bool fails;
    // Ignored when fails is true, hence the empty braces in those rows.
    OVKey key;
  };
  const std::vector<Case> cases = {
      {R"({"type":"ecc"})", false, OVKey(OVKeyType::ecc, QByteArray(""))},
      {R"({"type":"unspecified","data":null})", false, OVKey(OVKeyType::unspecified, "")},
      {R"({"type":"rsa","data":"not base64!"})", false, OVKey(OVKeyType::rsa, "")},
      {R"({"data":"AQID","type":"rsa","extra":1})", false, OVKey(OVKeyType::rsa, "\x01\x02\x03")},
      {R"({"data":"AQID"})", true, {}},
      {R"({"type":null,"data":"AQID"})", true, {}},
      {R"({"type":"dsa","data":"AQID"})", true, {}},
      {R"({"type":"RSA","data":"AQID"})", true, {}},
      {R"(["rsa"])", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Json json = parseJson(QByteArray(c.json));
    if (c.fails) {
      EXPECT_THROW(OVKey::fromJson(json), JsonReadError);
    } else {
      EXPECT_EQ(OVKey::fromJson(json), c.key);
    }
  }
}

TEST(OVKeyTest, PairMembersMustBeObjects) {
  const char* key = R"({"type":"ecc","data":"AQID"})";
  // In turn: no public key, a null one, a string in place of the private key, an array, and an
  // object without a type. A pair is never read with half of it missing.
  for (const QByteArray& json : {
           QByteArray(R"({"privateKey":)") + key + "}",
           QByteArray(R"({"privateKey":)") + key + R"(,"publicKey":null})",
           QByteArray(R"({"privateKey":"AQID","publicKey":)") + key + "}",
           QByteArray(R"({"privateKey":)") + key + R"(,"publicKey":[]})",
           QByteArray(R"({"privateKey":)") + key + R"(,"publicKey":{"data":"AQID"}})",
       }) {
    SCOPED_TRACE(json.toStdString());
    EXPECT_THROW(OVKeyPair::fromJson(parseJson(json)), JsonReadError);
  }
}

TEST(OVKeyTest, MapsAreObjectsKeyedByTypeName) {
  OVKeyPairMap pairs;
  pairs.insert(OVKeyType::ecc, OVKeyPair(OVKey(OVKeyType::ecc, "a"), OVKey(OVKeyType::ecc, "b")));
  pairs.insert(OVKeyType::rsa, OVKeyPair(OVKey(OVKeyType::rsa, "c"), OVKey(OVKeyType::rsa, "d")));
  // JsonReader fetches the map by member name, so the map is wrapped in an outer object first.
  const Json json = JsonWriter().json("keyPairMap", keyPairMapToJson(pairs)).take();
  EXPECT_TRUE(toJsonBytes(json).startsWith(R"({"keyPairMap":{"ecc":{"privateKey":)"));
  const JsonReader reader(json, "Test");
  EXPECT_EQ(keyPairMapFromJson(reader.requiredEnumMap<OVKeyType>("keyPairMap")), pairs);

  OVPublicKeyMap keys;
  keys.insert(OVKeyType::rsa, OVKey(OVKeyType::rsa, "x"));
  EXPECT_EQ(toJsonBytes(publicKeyMapToJson(keys)),
            QByteArray(R"({"rsa":{"type":"rsa","data":"eA=="}})"));

  // An unknown type name already fails while the map is being read, even though the value under it
  // is a valid key.
  const Json unknown = parseJson(QByteArray(R"({"m":{"dsa":{"type":"rsa","data":""}}})"));
  EXPECT_THROW(JsonReader(unknown, "Test").requiredEnumMap<OVKeyType>("m"), JsonReadError);
  const Json notAnObject = parseJson(QByteArray(R"({"m":{"rsa":"AQID"}})"));
  EXPECT_THROW(
      publicKeyMapFromJson(JsonReader(notAnObject, "Test").requiredEnumMap<OVKeyType>("m")),
      JsonReadError);
}

TEST(OVKeyTest, WireConversions) {
  struct Case {
    pb::Key wire;
    OVKey key;
  };
  // Neither field is set, which must read the same as an unspecified type with empty data.
  pb::Key unset;
  const std::vector<Case> cases = {
      {wireKey(pb::Key::KEY_TYPE_RSA, "<RSAKeyValue/>"), OVKey(OVKeyType::rsa, "<RSAKeyValue/>")},
      {wireKey(pb::Key::KEY_TYPE_ECC, "32"), OVKey(OVKeyType::ecc, "32")},
      {wireKey(pb::Key::KEY_TYPE_UNSPECIFIED, "u"), OVKey(OVKeyType::unspecified, "u")},
      {unset, OVKey(OVKeyType::unspecified, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire.ShortDebugString());
    EXPECT_EQ(fromGrpcKey(c.wire), c.key);
    // Type and data are compared one by one because generated protobuf messages have no
    // operator==.
    EXPECT_EQ(c.key.grpcKey().type(), c.wire.type());
    EXPECT_EQ(c.key.grpcKey().data(), c.wire.data());
  }
}

TEST(OVKeyTest, UnknownWireTypeBecomesUnspecifiedAndKeepsItsData) {
  // 0x08 and 0x12 are the field tags and 0x03 is the length of the data, so the message has 2 + 2
  // + 3 = 7 bytes. The literal is split before "abc" because those letters are hex digits and
  // would otherwise join the \x03 escape.
  pb::Key wire;
  // Field 1 (type) = 7, field 2 (data) = "abc".
  ASSERT_TRUE(
      wire.ParseFromString(std::string("\x08\x07\x12\x03"
                                       "abc",
                                       7)));
  const OVKey key = fromGrpcKey(wire);
  EXPECT_EQ(key, OVKey(OVKeyType::unspecified, "abc"));
  // Type 0 is written out explicitly, not dropped as a default. The expected string then contains
  // a zero byte, so its length must be given or it would end after \x08.
  EXPECT_EQ(key.grpcKey().SerializeAsString(), std::string("\x08\x00\x12\x03"
                                                           "abc",
                                                           7));
}

TEST(OVKeyTest, LaterWireKeyOfATypeReplacesTheEarlierInItsPlace) {
  google::protobuf::RepeatedPtrField<pb::Key> list;
  *list.Add() = wireKey(pb::Key::KEY_TYPE_RSA, "first rsa");
  *list.Add() = wireKey(pb::Key::KEY_TYPE_ECC, "ecc");
  *list.Add() = wireKey(pb::Key::KEY_TYPE_RSA, "second rsa");
  // The list form keeps duplicates, so all three keys come through; only the map form merges them.
  const std::vector<OVKey> keys = fromGrpcKeyList(list);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2], OVKey(OVKeyType::rsa, "second rsa"));
  const OVPublicKeyMap map = mapFromGrpcKeyList(list);
  ASSERT_EQ(map.size(), 2u);
  // The second RSA key takes over the slot of the first, so RSA still comes before ECC although
  // its final value arrived last.
  EXPECT_EQ(map.begin()->first, OVKeyType::rsa);
  EXPECT_EQ(map.begin()->second, OVKey(OVKeyType::rsa, "second rsa"));
  EXPECT_EQ(std::next(map.begin())->first, OVKeyType::ecc);
}

TEST(OVKeyTest, GeneratedKeyPairMap) {
  // Made here, not taken from the test programs' pool.
  setRsaPairSourceForTests(nullptr);
  // Generating a real RSA key can be slow, hence the 60 seconds.
  const auto generated = test::runTask(generateNewKeyPairMap(), std::chrono::seconds(60));
  ASSERT_TRUE(generated);
  const OVKeyPairMap& map = *generated;
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, OVKeyType::rsa);
  EXPECT_EQ(std::next(map.begin())->first, OVKeyType::ecc);

  const OVKeyPair& rsa = *map.find(OVKeyType::rsa);
  EXPECT_EQ(rsa.publicKey().type(), OVKeyType::rsa);
  EXPECT_EQ(rsa.privateKey().type(), OVKeyType::rsa);
  EXPECT_TRUE(rsa.publicKey().data().startsWith("<RSAKeyValue><Modulus>"));
  EXPECT_TRUE(rsa.publicKey().data().endsWith("</Exponent></RSAKeyValue>"));
  // "AQAB" is base64 for the bytes 01 00 01, that is 65537, the exponent checked again on the
  // parsed key below.
  EXPECT_TRUE(rsa.publicKey().data().contains("<Exponent>AQAB</Exponent>"));
  const auto privateKey = RsaCrypto::parsePrivateKeyFromBytes(rsa.privateKey().data());
  const auto publicKey = RsaCrypto::parsePublicKeyFromBytes(rsa.publicKey().data());
  ASSERT_TRUE(privateKey && publicKey);
  // BN_cmp returns 0 for equal numbers; a shared modulus shows that both halves belong to one
  // pair.
  EXPECT_EQ(BN_cmp(privateKey->modulus(), publicKey->modulus()), 0);
  EXPECT_EQ(BN_get_word(privateKey->publicExponent()), 65537u);

  const OVKeyPair& ecc = *map.find(OVKeyType::ecc);
  ASSERT_EQ(ecc.privateKey().data().size(), 32);
  // Clamping a key that is already clamped changes nothing, so equality shows that the key is
  // stored in clamped form.
  EXPECT_EQ(x25519ClampPrivateKey(ecc.privateKey().data()), ecc.privateKey().data());
  EXPECT_EQ(x25519PublicKey(ecc.privateKey().data()), ecc.publicKey().data());

  // Only the public halves go on the wire, in map order: RSA first, then ECC.
  const std::vector<pb::Key> wire = grpcPublicKeyList(map);
  ASSERT_EQ(wire.size(), 2u);
  EXPECT_EQ(wire[0].type(), pb::Key::KEY_TYPE_RSA);
  EXPECT_EQ(QByteArray::fromStdString(wire[0].data()), rsa.publicKey().data());
  EXPECT_EQ(wire[1].type(), pb::Key::KEY_TYPE_ECC);
  EXPECT_EQ(wire[1].data().size(), 32u);
  EXPECT_EQ(publicKeyList(map), (std::vector<OVKey>{rsa.publicKey(), ecc.publicKey()}));
  // Later tests in the same program take their RSA pairs from the pool again.
  test::installRsaPool();
}

}  // namespace
}  // namespace mervo::key_test
