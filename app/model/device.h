// One installation of the client that belongs to an account: the local device with its key
// pairs and pass token, or a device of the server's device list with descriptive data only.
#pragma once

#include "functions/date_time.h"
#include "functions/json.h"
#include "model/key.h"
#include "model/orvobject.h"
#include "security/rsa_crypto.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
class Device;
class DeviceInfo;
}  // namespace net::mervo::pb

namespace mervo {

class Device : public OrvObject {
 public:
  explicit Device(QString guid);

  // The new local device of the account: new key pairs, GUID and pass token, and the running
  // client's facts. Key generation errors raise CryptoError.
  static QCoro::Task<std::shared_ptr<Device>> newDevice(QString accountGuid);
  // A device of the server's list.
  static std::shared_ptr<Device> fromPbDeviceInfo(const ::net::mervo::pb::DeviceInfo& info);

  // Every key but `pkSign`; "name" as base64 of its UTF-8 bytes.
  Json toJson() const override;
  // Throws JsonReadError on a missing "guid", a bad date or an unknown key type. An
  // undecodable "name" gives no name.
  static std::shared_ptr<Device> fromJson(const Json& json);

  // Merges the server's view: the name always (also none), the client facts only where this
  // device has none.
  void updateFromServerDevice(const Device& server);
  // Fills the client facts the device lacks from the running client; never sends lastSeen or
  // the device type.
  ::net::mervo::pb::Device toPb() const;
  // The local device's facts from the running client.
  void refreshDeviceInfo();

  // A new holder of the RSA pair on every call; nothing without a pair. Never raises.
  std::shared_ptr<RsaCrypto> rsaCrypto() const;
  // The RSA public key written again in the XML writer's normal form.
  std::optional<QString> rsaPublicKeyXml() const;
  std::optional<RsaPrivateKey> rsaPrivateKey() const;
  // 64 upper-case hex digits of the SHA-256 of `rsaPublicKeyXml`; empty without a key.
  QString rsaPublicKeyFingerprint() const;
  // The package name ("unknown" without package information), ":" and the push token if any.
  QString apnIdentifier() const;
  // `name`, else the computer's name, else the host name.
  QString getName() const;

  const std::optional<QString>& accountGuid() const { return _accountGuid; }
  void setAccountGuid(std::optional<QString> value) { _accountGuid = std::move(value); }
  const std::optional<QString>& passtoken() const { return _passtoken; }
  void setPasstoken(std::optional<QString> value) { _passtoken = std::move(value); }
  const std::optional<QString>& name() const { return _name; }
  void setName(std::optional<QString> value) { _name = std::move(value); }
  bool isThisDevice() const { return _isThisDevice; }
  void setIsThisDevice(bool value) { _isThisDevice = value; }
  const std::optional<QString>& language() const { return _language; }
  void setLanguage(std::optional<QString> value) { _language = std::move(value); }
  const std::optional<QString>& clientName() const { return _clientName; }
  void setClientName(std::optional<QString> value) { _clientName = std::move(value); }
  const std::optional<QString>& clientVersion() const { return _clientVersion; }
  void setClientVersion(std::optional<QString> value) { _clientVersion = std::move(value); }
  const std::optional<QString>& clientOs() const { return _clientOs; }
  void setClientOs(std::optional<QString> value) { _clientOs = std::move(value); }
  const std::optional<QString>& clientDeviceType() const { return _clientDeviceType; }
  void setClientDeviceType(std::optional<QString> value) { _clientDeviceType = std::move(value); }
  const std::optional<DateTime>& lastSeenOnline() const { return _lastSeenOnline; }
  void setLastSeenOnline(std::optional<DateTime> value) { _lastSeenOnline = std::move(value); }
  const std::optional<OVKeyPairMap>& keyPairMap() const { return _keyPairMap; }
  void setKeyPairMap(std::optional<OVKeyPairMap> value) { _keyPairMap = std::move(value); }
  const std::optional<QString>& pushToken() const { return _pushToken; }
  void setPushToken(std::optional<QString> value) { _pushToken = std::move(value); }
  // Issued by the existing device during coupling; sent, never stored in the JSON form.
  const std::optional<QString>& pkSign() const { return _pkSign; }
  void setPkSign(std::optional<QString> value) { _pkSign = std::move(value); }

 private:
  const OVKeyPair* rsaPair() const;

  std::optional<QString> _accountGuid;
  std::optional<QString> _passtoken;
  std::optional<QString> _name;
  bool _isThisDevice = false;
  std::optional<QString> _language;
  std::optional<QString> _clientName;
  std::optional<QString> _clientVersion;
  std::optional<QString> _clientOs;
  std::optional<QString> _clientDeviceType;
  std::optional<DateTime> _lastSeenOnline;
  std::optional<OVKeyPairMap> _keyPairMap;
  std::optional<QString> _pushToken;
  std::optional<QString> _pkSign;
};

// The given text; nothing gives `platformFull` of the running client.
QString getClientOs(const std::optional<QString>& clientOs);
// The package version, " (", the build number and ")"; "1.0.0 (1)" without package information.
QString clientVersionText();

}  // namespace mervo
