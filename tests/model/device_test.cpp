/*
 * Checks how a device record moves between memory, JSON and protobuf messages, and where it finds
 * values it does not hold itself. Fakes for the environment and the directory supply known texts,
 * so a fallback can be told from a stored value. Each fake value has to be set before the device
 * call that reads it. The last tests cover a newly created device with its RSA pair, and the
 * defaults that apply when no services are set.
 */
#include "model/device.h"

#include "functions/guid_functions.h"
#include "support/fake_identity_services.h"
#include "support/log_capture.h"
#include "support/task_helpers.h"

#include "net/mervo/pb/device.pb.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace mervo::device_test {
namespace {

namespace pb = net::mervo::pb;

// GoogleTest builds a new fixture object for each test, so every test gets its own services member
// and may change the fake environment through it.
class DeviceTest : public ::testing::Test {
 protected:
  test::IdentityServicesFixture services;
};

TEST_F(DeviceTest, JsonGoldenWithEveryKeyAndNoPkSign) {
  Device device(QStringLiteral("3:{6f1c7c5e-2c5b-4d6b-9a4e-0d3f1c2b3a4d}"));
  device.setAccountGuid(QStringLiteral("0:{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}"));
  device.setPasstoken(QStringLiteral("3e0f5a4b-1c2d-4e3f-8a9b-0c1d2e3f4a5b"));
  device.setName(QStringLiteral("Büro-PC ☕"));
  device.setIsThisDevice(true);
  device.setLanguage(QStringLiteral("de_DE"));
  device.setClientName(QStringLiteral("mervo2"));
  device.setClientVersion(QStringLiteral("2.1.0 (612)"));
  device.setClientOs(QStringLiteral("windows 10.0.22631"));
  device.setLastSeenOnline(DateTime::utc(2024, 3, 5, 10, 15, 30, 123));
  OVKeyPairMap keys;
  keys.insert(OVKeyType::rsa,
              OVKeyPair(OVKey(OVKeyType::rsa, "priv"), OVKey(OVKeyType::rsa, "pub")));
  device.setKeyPairMap(keys);
  device.setPkSign(QStringLiteral("signature-not-stored"));

  // Comparing text instead of JSON objects also pins the key order and the explicit nulls. The
  // name is stored as Base64 of its UTF-8 bytes, here 12 bytes giving 16 characters, and key data
  // is encoded likewise: "priv" becomes cHJpdg==. One raw string needs the x delimiter because the
  // bracket and quote after 612 would end a plain one.
  EXPECT_EQ(toJsonText(device.toJson()),
            QStringLiteral(R"({"guid":"3:{6f1c7c5e-2c5b-4d6b-9a4e-0d3f1c2b3a4d}",)"
                           R"("accountGuid":"0:{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}",)"
                           R"("passtoken":"3e0f5a4b-1c2d-4e3f-8a9b-0c1d2e3f4a5b",)"
                           R"("name":"QsO8cm8tUEMg4piV","isThisDevice":true,"language":"de_DE",)"
                           R"x("clientName":"mervo2","clientVersion":"2.1.0 (612)",)x"
                           R"("clientOs":"windows 10.0.22631","clientDeviceType":null,)"
                           R"("lastSeenOnline":"2024-03-05T10:15:30.123Z",)"
                           R"("keyPairMap":{"rsa":{"privateKey":{"type":"rsa","data":"cHJpdg=="},)"
                           R"("publicKey":{"type":"rsa","data":"cHVi"}}},"pushToken":null})"));

  const auto back = Device::fromJson(device.toJson());
  EXPECT_EQ(back->name(), QStringLiteral("Büro-PC ☕"));
  EXPECT_EQ(back->toJson(), device.toJson());
  // The signature is not part of the JSON, so the equality above cannot show that it was dropped.
  EXPECT_FALSE(back->pkSign());
}

TEST_F(DeviceTest, FromJsonDefaultsAndFailures) {
  // The guid alone is enough to read a record. A missing isThisDevice becomes false, while the
  // other missing values stay null and are written back as null.
  const auto bare = Device::fromJson(parseJson(QByteArray(R"({"guid":"3:{x}"})")));
  EXPECT_FALSE(bare->isThisDevice());
  EXPECT_FALSE(bare->name());
  EXPECT_FALSE(bare->keyPairMap());
  EXPECT_EQ(toJsonText(bare->toJson()),
            QStringLiteral(R"({"guid":"3:{x}","accountGuid":null,"passtoken":null,"name":null,)"
                           R"("isThisDevice":false,"language":null,"clientName":null,)"
                           R"("clientVersion":null,"clientOs":null,"clientDeviceType":null,)"
                           R"("lastSeenOnline":null,"keyPairMap":null,"pushToken":null})"));

  // Base64 that is not base64, or bytes that are not UTF-8: no name, not a failure.
  for (const char* name : {"%%%", "/w=="}) {
    SCOPED_TRACE(name);
    // Percent signs lie outside the Base64 alphabet, and /w== decodes to the single byte 0xFF,
    // which cannot occur in UTF-8. An explicit null for isThisDevice reads as false, just like a
    // missing key.
    const auto device =
        Device::fromJson(Json{{"guid", "3:{x}"}, {"name", name}, {"isThisDevice", nullptr}});
    EXPECT_FALSE(device->name());
    EXPECT_FALSE(device->isThisDevice());
  }

  for (const char* json :
       {R"({"name":"QQ=="})", R"({"guid":7})", R"({"guid":"3:{x}","lastSeenOnline":"yesterday"})",
        R"({"guid":"3:{x}","keyPairMap":{"dsa":{"privateKey":{},"publicKey":{}}}})"}) {
    SCOPED_TRACE(json);
    // The inputs are, in turn, no guid, a numeric guid, a date that does not parse and an unknown
    // key type. Unlike a bad name, each of these rejects the whole record.
    EXPECT_THROW(Device::fromJson(parseJson(QByteArray(json))), JsonReadError);
  }
}

TEST_F(DeviceTest, ToPbOfBareDeviceFillsClientFieldsFromTheRunningClient) {
  const Device device(QStringLiteral("3:{d}"));
  const pb::Device wire = device.toPb();
  EXPECT_EQ(wire.guid(), "3:{d}");
  EXPECT_EQ(wire.language(), "de_DE");
  EXPECT_EQ(wire.client_name(), "FakeApp");
  EXPECT_EQ(wire.client_version(), "4.5.6");  // the package version alone
  EXPECT_EQ(wire.client_os(), "windows 10.0.19045");
  EXPECT_EQ(wire.apn_identifier(), "net.mervo.fake");
  // The has_ calls tell an unset field from one sent as empty text. These fields have no fallback,
  // so they are left out of the message.
  for (const bool present : {wire.has_account_guid(), wire.has_passtoken(), wire.has_device_name(),
                             wire.has_public_key(), wire.has_pk_sign(), wire.has_last_seen()}) {
    EXPECT_FALSE(present);
  }

  // The same device now gives another version, so the fallback is looked up on each toPb call and
  // not kept from the first one.
  services.environment->packageVersionValue.reset();
  EXPECT_EQ(device.toPb().client_version(), "1.0.0");
}

TEST_F(DeviceTest, ToPbSendsStoredValuesAndNeverLastSeenOrDeviceType) {
  Device device(QStringLiteral("3:{d}"));
  device.setAccountGuid(QStringLiteral("0:{a}"));
  device.setPasstoken(QStringLiteral("pt"));
  device.setName(QStringLiteral("Laptop"));
  device.setLanguage(QStringLiteral("sv"));
  device.setClientName(QStringLiteral("n"));
  device.setClientVersion(QStringLiteral("v"));
  device.setClientOs(QStringLiteral("os"));
  device.setClientDeviceType(QStringLiteral("desktop"));
  device.setLastSeenOnline(DateTime::nowUtc());
  device.setPkSign(QStringLiteral("sig"));
  device.setPushToken(QStringLiteral("tok"));
  // The stored texts all differ from the fake environment's, so a fallback that wrongly won over a
  // stored value would show below.
  const pb::Device wire = device.toPb();
  EXPECT_EQ(wire.account_guid(), "0:{a}");
  EXPECT_EQ(wire.passtoken(), "pt");
  EXPECT_EQ(wire.device_name(), "Laptop");
  EXPECT_EQ(wire.language(), "sv");
  EXPECT_EQ(wire.client_name(), "n");
  EXPECT_EQ(wire.client_version(), "v");
  EXPECT_EQ(wire.client_os(), "os");
  EXPECT_EQ(wire.pk_sign(), "sig");
  // The package name still comes from the environment; the stored push token is appended after a
  // colon.
  EXPECT_EQ(wire.apn_identifier(), "net.mervo.fake:tok");
  // The time was set above and is still not sent. The public key is absent for another reason:
  // this device has no key pair.
  EXPECT_FALSE(wire.has_last_seen());
  EXPECT_FALSE(wire.has_public_key());
}

TEST_F(DeviceTest, ApnIdentifierAndNameFallbacks) {
  Device device(QStringLiteral("3:{d}"));
  services.environment->packageNameValue.reset();
  // "unknown" replaces only the package name part, so a push token is still appended to it.
  EXPECT_EQ(device.apnIdentifier(), QStringLiteral("unknown"));
  device.setPushToken(QStringLiteral("T"));
  EXPECT_EQ(device.apnIdentifier(), QStringLiteral("unknown:T"));

  // getName tries the stored name, then the computer name, then the host name. The steps remove or
  // add one source at a time to show that order.
  EXPECT_EQ(device.getName(), QStringLiteral("DESKTOP-FAKE"));
  services.environment->computerNameValue.reset();
  EXPECT_EQ(device.getName(), QStringLiteral("fakehost"));
  device.setName(QStringLiteral("Mine"));
  EXPECT_EQ(device.getName(), QStringLiteral("Mine"));
}

TEST_F(DeviceTest, FromPbDeviceInfoAndUpdateFromServerDevice) {
  // isThisDevice is worked out by comparing the message's guid with this one, so it must be set
  // before the conversion.
  services.directory->ownDeviceGuid = QStringLiteral("3:{own}");
  pb::DeviceInfo info;
  info.set_guid("3:{own}");
  info.set_client_os("windows 11");
  const auto server = Device::fromPbDeviceInfo(info);
  EXPECT_TRUE(server->isThisDevice());
  EXPECT_EQ(server->name(), QString());  // unset texts arrive as empty texts
  EXPECT_EQ(server->clientOs(), QStringLiteral("windows 11"));
  // An unset timestamp reads as zero and so becomes the epoch, not a null date.
  EXPECT_EQ(server->lastSeenOnline(), DateTime::fromMicrosecondsSinceEpoch(0, true));
  EXPECT_FALSE(server->accountGuid());

  info.set_guid("3:{other}");
  info.set_device_name("Phone");
  info.mutable_last_seen()->set_seconds(1700000000);
  const auto other = Device::fromPbDeviceInfo(info);
  EXPECT_FALSE(other->isThisDevice());
  // The message counts seconds, so 1700000000 becomes 1700000000000 milliseconds.
  EXPECT_EQ(other->lastSeenOnline(), DateTime::fromMillisecondsSinceEpoch(1700000000000, true));

  Device stored(QStringLiteral("3:{other}"));
  stored.setName(QStringLiteral("Old name"));
  stored.setClientName(QStringLiteral("kept"));
  stored.setPasstoken(QStringLiteral("pt"));
  Device fromServer(QStringLiteral("3:{other}"));
  fromServer.setClientName(QStringLiteral("server"));
  fromServer.setClientVersion(QStringLiteral("9"));
  fromServer.setLanguage(QStringLiteral("fr"));
  // The merge is not uniform: name, language, client version and OS are taken over, while the
  // client name and passtoken already stored remain.
  stored.updateFromServerDevice(fromServer);
  EXPECT_FALSE(stored.name());  // replaced even by no name
  EXPECT_EQ(stored.clientName(), QStringLiteral("kept"));
  EXPECT_EQ(stored.clientVersion(), QStringLiteral("9"));
  EXPECT_EQ(stored.language(), QStringLiteral("fr"));
  EXPECT_EQ(stored.clientOs(), QStringLiteral("windows 10.0.19045"));  // getClientOs of none
  EXPECT_EQ(stored.passtoken(), QStringLiteral("pt"));
}

TEST_F(DeviceTest, WithoutRsaPair) {
  test::LogCapture logs;
  const Device device(QStringLiteral("3:{d}"));
  // Without a key pair the fingerprint is an empty text and the other getters give null. That is
  // an ordinary state, so nothing may be logged.
  EXPECT_EQ(device.rsaPublicKeyFingerprint(), QString());
  EXPECT_EQ(device.rsaCrypto(), nullptr);
  EXPECT_FALSE(device.rsaPublicKeyXml());
  EXPECT_FALSE(device.rsaPrivateKey());
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(DeviceTest, NewDeviceAndItsKeys) {
  services.environment->userSelectedLocaleValue = QStringLiteral("pt_BR");
  // Creating the device includes generating its RSA pair, whose duration varies, hence the
  // generous limit of 60 seconds.
  const auto device =
      *test::runTask(Device::newDevice(QStringLiteral("0:{acc}")), std::chrono::seconds(60));
  EXPECT_EQ(guidType(device->guid()), GuidType::device);
  // This is the form of a random UUID: the third group starts with the version digit 4, the fourth
  // with the variant digit 8, 9, a or b.
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
          .match(*device->passtoken())
          .hasMatch());
  EXPECT_EQ(device->accountGuid(), QStringLiteral("0:{acc}"));
  EXPECT_TRUE(device->isThisDevice());
  EXPECT_EQ(device->name(), QStringLiteral("DESKTOP-FAKE"));
  // The language is not the user's selected locale; pt_BR only chooses the catalogue text
  // requested below.
  EXPECT_EQ(device->language(), QStringLiteral("de_DE"));
  EXPECT_EQ(device->clientName(), QStringLiteral("FakeApp"));
  EXPECT_EQ(device->clientVersion(), QStringLiteral("4.5.6 (789)"));
  EXPECT_EQ(device->clientOs(), QStringLiteral("windows 10.0.19045"));
  // The catalogue is asked exactly once, even though the computer name is present and wins.
  EXPECT_EQ(services.environment->textRequests, QStringList{QStringLiteral("pt_BR/thisDevice")});
  ASSERT_TRUE(device->keyPairMap());
  EXPECT_EQ(device->keyPairMap()->begin()->first, OVKeyType::rsa);

  // The fingerprint is over the re-encoded XML, in upper-case hex.
  const auto xml = device->rsaPublicKeyXml();
  ASSERT_TRUE(xml);
  EXPECT_TRUE(xml->startsWith(QStringLiteral("<RSAKeyValue><Modulus>")));
  EXPECT_EQ(device->rsaPublicKeyFingerprint(),
            QString::fromLatin1(
                QCryptographicHash::hash(xml->toUtf8(), QCryptographicHash::Sha256).toHex())
                .toUpper());
  EXPECT_EQ(device->toPb().public_key(), xml->toStdString());

  const auto crypto = device->rsaCrypto();
  ASSERT_TRUE(crypto);
  const auto cipher = crypto->encrypt("hello");
  // A second holder decrypts what the first encrypted, so both carry the same key pair although
  // they are distinct objects.
  EXPECT_EQ(device->rsaCrypto()->decrypt(*cipher), QByteArray("hello"));
  EXPECT_NE(device->rsaCrypto(), crypto);  // a new holder each time
  EXPECT_TRUE(device->rsaPrivateKey());

  // Without a computer name, the catalogue's text in the user's locale names the device.
  services.environment->computerNameValue.reset();
  const auto unnamed =
      *test::runTask(Device::newDevice(QStringLiteral("0:{acc}")), std::chrono::seconds(60));
  // The fake catalogue answers with locale and key joined by a colon, which shows that both were
  // passed on.
  EXPECT_EQ(unnamed->name(), QStringLiteral("pt_BR:thisDevice"));
}

TEST(DeviceDefaultsTest, ClientVersionWithoutPackageInformation) {
  // This test uses no fixture, as empty services must bring out the built-in defaults instead of
  // the fakes.
  setIdentityServices({});
  EXPECT_EQ(clientVersionText(), QStringLiteral("1.0.0 (1)"));
  EXPECT_EQ(*test::runTask(clientEnvironment().localizedText(QStringLiteral("en"),
                                                             QStringLiteral("thisDevice"))),
            QStringLiteral("This device"));
}

}  // namespace
}  // namespace mervo::device_test
