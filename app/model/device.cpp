/*
 * Builds, stores, merges and sends the record of one client installation. A local device starts in
 * newDevice with fresh keys and a pass token, survives restarts through toJson and fromJson, and
 * becomes a protobuf message in toPb. Entries of the server's list come from fromPbDeviceInfo and
 * can be merged into a local device with updateFromServerDevice. Facts about the running client
 * come from the shared clientEnvironment, which also fills in for several fields without a value.
 * The RSA methods parse the stored pair anew on every call and turn a parse error into a log line
 * and an empty result.
 */
#include "model/device.h"

#include "functions/functions.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "model/identity_pb_time.h"
#include "model/identity_services.h"
#include "security/crypto_error.h"

#include "net/mervo/pb/device.pb.h"

#include <QCryptographicHash>

namespace mervo {
namespace {

const Logger deviceLogger("Device");

// Absorbs only FormatError; any other exception passes on through fromJson.
std::optional<QString> nameFromBase64(const std::optional<QString>& text) {
  try {
    return ovStringFromBase64String(text);
  } catch (const FormatError&) {
    return std::nullopt;  // not UTF-8: no name rather than a failed row
  }
}

}  // namespace

Device::Device(QString guid) : OrvObject(std::move(guid), &deviceLogger) {}

QCoro::Task<std::shared_ptr<Device>> Device::newDevice(QString accountGuid) {
  // Keys and the localized text are awaited before the object exists, so a failure here leaves no
  // half-filled device behind.
  OVKeyPairMap keys = co_await generateNewKeyPairMap();
  ClientEnvironment& environment = clientEnvironment();
  const QString locale =
      environment.userSelectedLocale().value_or(environment.primaryDeviceLocale());
  const QString thisDevice =
      co_await environment.localizedText(locale, QStringLiteral("thisDevice"));

  auto device = std::make_shared<Device>(ovNewGuid(GuidType::device));
  device->_passtoken = ovNewGuid(GuidType::none);
  device->_accountGuid = std::move(accountGuid);
  device->_isThisDevice = true;
  // The localized text is used only when the computer has no name, though it is fetched either
  // way.
  device->_name = environment.computerName().value_or(thisDevice);
  device->_language = environment.currentLocale();
  device->_clientName = environment.appName();
  device->_clientVersion = clientVersionText();
  device->_clientOs = environment.platformFull();
  device->_keyPairMap = std::move(keys);
  co_return device;
}

std::shared_ptr<Device> Device::fromPbDeviceInfo(const net::mervo::pb::DeviceInfo& info) {
  auto device = std::make_shared<Device>(QString::fromStdString(info.guid()));
  // Without a directory or a known own GUID, the device counts as not this one.
  const auto own = identityServices().directory
                       ? identityServices().directory->currentOwnDeviceGuid()
                       : std::nullopt;
  device->_isThisDevice = own && *own == device->guid();
  device->_name = QString::fromStdString(info.device_name());
  device->_language = QString::fromStdString(info.language());
  device->_clientName = QString::fromStdString(info.client_name());
  device->_clientVersion = QString::fromStdString(info.client_version());
  // The text from the message is never null, so getClientOs returns it unchanged here, even when
  // empty.
  device->_clientOs = getClientOs(QString::fromStdString(info.client_os()));
  // An unset timestamp reads as time 0, the epoch.
  device->_lastSeenOnline = identity_pb::toDateTime(info.last_seen());
  return device;
}

Json Device::toJson() const {
  // Starts from the base class's JSON and adds the device's keys to it; a device without key pairs
  // writes a null "keyPairMap".
  JsonWriter w(OrvObject::toJson());
  w.text("accountGuid", _accountGuid)
      .text("passtoken", _passtoken)
      .text("name", ovStringToBase64String(_name))
      .boolean("isThisDevice", _isThisDevice)
      .text("language", _language)
      .text("clientName", _clientName)
      .text("clientVersion", _clientVersion)
      .text("clientOs", _clientOs)
      .text("clientDeviceType", _clientDeviceType)
      .dateTime("lastSeenOnline", _lastSeenOnline)
      .json("keyPairMap", _keyPairMap ? keyPairMapToJson(*_keyPairMap) : Json())
      .text("pushToken", _pushToken);
  return w.take();
}

std::shared_ptr<Device> Device::fromJson(const Json& json) {
  const JsonReader r(json, "Device");
  auto device = std::make_shared<Device>(r.requiredText("guid"));
  device->_accountGuid = r.optText("accountGuid");
  device->_passtoken = r.optText("passtoken");
  device->_name = nameFromBase64(r.optText("name"));
  device->_isThisDevice = r.optBool("isThisDevice").value_or(false);
  device->_language = r.optText("language");
  device->_clientName = r.optText("clientName");
  device->_clientVersion = r.optText("clientVersion");
  device->_clientOs = r.optText("clientOs");
  device->_clientDeviceType = r.optText("clientDeviceType");
  device->_lastSeenOnline = r.optDateTime("lastSeenOnline");
  // Without this key the device has no key map at all, and the RSA methods then give nothing.
  if (const auto pairs = r.optEnumMap<OVKeyType>("keyPairMap")) {
    device->_keyPairMap = keyPairMapFromJson(*pairs);
  }
  device->_pushToken = r.optText("pushToken");
  return device;
}

void Device::updateFromServerDevice(const Device& server) {
  // A server entry without a name clears the local one, after which getName falls back to the
  // computer or host name.
  _name = server._name;
  if (!_clientName) _clientName = server._clientName;
  if (!_clientVersion) _clientVersion = server._clientVersion;
  if (!_language) _language = server._language;
  if (!_lastSeenOnline) _lastSeenOnline = server._lastSeenOnline;
  // Unlike the fields above, this one has a value afterwards in any case: if the server has none
  // either, the running client's platform is taken.
  if (!_clientOs) _clientOs = getClientOs(server._clientOs);
}

net::mervo::pb::Device Device::toPb() const {
  ClientEnvironment& environment = clientEnvironment();
  net::mervo::pb::Device pb;
  pb.set_guid(guid().toStdString());
  pb.set_language(_language.value_or(environment.currentLocale()).toStdString());
  pb.set_apn_identifier(apnIdentifier().toStdString());
  pb.set_client_name(_clientName.value_or(environment.appName()).toStdString());
  // This fallback has no build number, unlike clientVersionText: with package version 2.3.0 and
  // build 45 it sends "2.3.0", while a device from newDevice sends "2.3.0 (45)".
  pb.set_client_version(
      _clientVersion.value_or(environment.packageVersion().value_or(QStringLiteral("1.0.0")))
          .toStdString());
  pb.set_client_os(_clientOs.value_or(environment.platformFull()).toStdString());
  if (_accountGuid) pb.set_account_guid(_accountGuid->toStdString());
  if (_passtoken) pb.set_passtoken(_passtoken->toStdString());
  if (_name) pb.set_device_name(_name->toStdString());
  // A missing or unparsable key leaves the field unset; the message is still built.
  if (const auto xml = rsaPublicKeyXml()) pb.set_public_key(xml->toStdString());
  // Since pkSign is not part of the JSON form, a device read back from storage sends none until
  // setPkSign is called again.
  if (_pkSign) pb.set_pk_sign(_pkSign->toStdString());
  return pb;
}

// Overwrites existing values, where updateFromServerDevice and toPb only fill gaps; the name, keys
// and tokens stay as they are.
void Device::refreshDeviceInfo() {
  ClientEnvironment& environment = clientEnvironment();
  _language = environment.currentLocale();
  _clientVersion = clientVersionText();
  _clientName = environment.appName();
  _clientOs = environment.platformFull();
}

// Null both without a key map and without an RSA entry in it. The pointer is borrowed from
// _keyPairMap, so don't keep it across setKeyPairMap.
const OVKeyPair* Device::rsaPair() const {
  return _keyPairMap ? _keyPairMap->find(OVKeyType::rsa) : nullptr;
}

std::shared_ptr<RsaCrypto> Device::rsaCrypto() const {
  const OVKeyPair* pair = rsaPair();
  if (!pair) return nullptr;
  // Both halves must parse: a broken private key gives null, not a holder with only the public
  // key.
  try {
    auto crypto = std::make_shared<RsaCrypto>();
    crypto->setPublicKey(RsaCrypto::parsePublicKeyFromBytes(pair->publicKey().data()));
    crypto->setPrivateKey(RsaCrypto::parsePrivateKeyFromBytes(pair->privateKey().data()));
    return crypto;
  } catch (const std::exception& e) {
    deviceLogger.severe(QStringLiteral("RsaKeyError: ") + QString::fromUtf8(e.what()));
    return nullptr;
  }
}

std::optional<QString> Device::rsaPublicKeyXml() const {
  const OVKeyPair* pair = rsaPair();
  if (!pair) return std::nullopt;
  // Reads only the public half, so an unparsable private key does not matter here.
  try {
    return RsaCrypto::encodeOnePublicKeyToXml(
        RsaCrypto::parsePublicKeyFromBytes(pair->publicKey().data()));
  } catch (const std::exception& e) {
    deviceLogger.severe(QStringLiteral("RsaKeyError: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

std::optional<RsaPrivateKey> Device::rsaPrivateKey() const {
  const OVKeyPair* pair = rsaPair();
  if (!pair) return std::nullopt;
  try {
    return RsaCrypto::parsePrivateKeyFromBytes(pair->privateKey().data());
  } catch (const std::exception& e) {
    deviceLogger.severe(QStringLiteral("RsaKeyError: ") + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
}

QString Device::rsaPublicKeyFingerprint() const {
  const auto xml = rsaPublicKeyXml();
  if (!xml) return {};
  // The hash covers the UTF-8 bytes of the XML text, not the raw key, so any change to how the XML
  // is written changes the fingerprint of the same key.
  return QString::fromLatin1(
      QCryptographicHash::hash(xml->toUtf8(), QCryptographicHash::Sha256).toHex().toUpper());
}

QString Device::apnIdentifier() const {
  const QString package = clientEnvironment().packageName().value_or(QStringLiteral("unknown"));
  // For example, package "org.example.app" with token "abc" gives "org.example.app:abc"; a present
  // but empty token still adds the colon.
  return _pushToken ? package + QLatin1Char(':') + *_pushToken : package;
}

QString Device::getName() const {
  // An empty name that is present is returned as it is; only a missing one leads to the fallbacks.
  if (_name) return *_name;
  ClientEnvironment& environment = clientEnvironment();
  if (const auto computer = environment.computerName()) return *computer;
  return environment.hostName();
}

QString getClientOs(const std::optional<QString>& clientOs) {
  return clientOs ? *clientOs : clientEnvironment().platformFull();
}

QString clientVersionText() {
  ClientEnvironment& environment = clientEnvironment();
  // Each part falls back on its own: version 2.3.0 without a build number gives "2.3.0 (1)".
  return environment.packageVersion().value_or(QStringLiteral("1.0.0")) + QStringLiteral(" (") +
         environment.packageBuildNumber().value_or(QStringLiteral("1")) + QLatin1Char(')');
}

}  // namespace mervo
