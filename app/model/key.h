// Typed keys and key pairs: a contact's public keys and the key pairs of the own account and of
// a device, their JSON forms, the maps by type, the wire Key list, and new key pairs.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace google::protobuf {
template <typename Element>
class RepeatedPtrField;
}
namespace net::mervo::pb {
class Key;
}

namespace mervo {

// Declaration order and names are stored.
enum class OVKeyType { unspecified, rsa, ecc };

template <>
struct EnumInfo<OVKeyType> {
  static constexpr std::string_view typeName = "OVKeyType";
  static constexpr auto entries = std::to_array<std::pair<OVKeyType, std::string_view>>(
      {{OVKeyType::unspecified, "unspecified"}, {OVKeyType::rsa, "rsa"}, {OVKeyType::ecc, "ecc"}});
};

// rsa: the bytes of an RSAKeyValue XML text (public or private form); ecc: 32 raw X25519
// bytes (a private key stored clamped).
class OVKey {
 public:
  OVKey() = default;
  OVKey(OVKeyType type, QByteArray data) : _type(type), _data(std::move(data)) {}

  OVKeyType type() const { return _type; }
  // Never absent: a key made from no bytes holds an empty array.
  const QByteArray& data() const { return _data; }

  // {"type": name, "data": base64}.
  Json toJson() const;
  // "type" must be a known name; a missing, null or undecodable "data" gives an empty array.
  // Throws JsonReadError.
  static OVKey fromJson(const Json& json);

  net::mervo::pb::Key grpcKey() const;

  bool operator==(const OVKey&) const = default;

 private:
  OVKeyType _type = OVKeyType::unspecified;
  QByteArray _data;
};

class OVKeyPair {
 public:
  OVKeyPair() = default;
  OVKeyPair(OVKey privateKey, OVKey publicKey)
      : _privateKey(std::move(privateKey)), _publicKey(std::move(publicKey)) {}

  const OVKey& privateKey() const { return _privateKey; }
  const OVKey& publicKey() const { return _publicKey; }

  // {"privateKey": OVKey, "publicKey": OVKey}.
  Json toJson() const;
  // Both members must be JSON objects. Throws JsonReadError.
  static OVKeyPair fromJson(const Json& json);

  bool operator==(const OVKeyPair&) const = default;

 private:
  OVKey _privateKey;
  OVKey _publicKey;
};

// At most one entry per type, iterated in insertion order.
template <typename V>
class OVKeyTypeMap {
 public:
  using Entry = std::pair<OVKeyType, V>;

  // A type already present keeps its position and takes the new value.
  void insert(OVKeyType type, V value) {
    if (V* existing = find(type)) {
      *existing = std::move(value);
    } else {
      _entries.emplace_back(type, std::move(value));
    }
  }
  bool remove(OVKeyType type) {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
      if (it->first == type) {
        _entries.erase(it);
        return true;
      }
    }
    return false;
  }
  const V* find(OVKeyType type) const {
    for (const auto& entry : _entries) {
      if (entry.first == type) return &entry.second;
    }
    return nullptr;
  }
  V* find(OVKeyType type) { return const_cast<V*>(std::as_const(*this).find(type)); }
  bool contains(OVKeyType type) const { return find(type) != nullptr; }
  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  auto begin() const { return _entries.begin(); }
  auto end() const { return _entries.end(); }

  bool operator==(const OVKeyTypeMap&) const = default;

 private:
  std::vector<Entry> _entries;
};

using OVPublicKeyMap = OVKeyTypeMap<OVKey>;
using OVKeyPairMap = OVKeyTypeMap<OVKeyPair>;

// A JSON object keyed by the type names.
Json publicKeyMapToJson(const OVPublicKeyMap& map);
Json keyPairMapToJson(const OVKeyPairMap& map);
// From an object read with JsonReader::requiredEnumMap / optEnumMap; each value must be an
// object. Throws JsonReadError.
OVPublicKeyMap publicKeyMapFromJson(const JsonReader::EnumMap<OVKeyType>& entries);
OVKeyPairMap keyPairMapFromJson(const JsonReader::EnumMap<OVKeyType>& entries);

using GrpcKeyList = google::protobuf::RepeatedPtrField<net::mervo::pb::Key>;

// KEY_TYPE_RSA and KEY_TYPE_ECC give rsa and ecc; anything else unspecified, with its data.
OVKey fromGrpcKey(const net::mervo::pb::Key& key);
std::vector<OVKey> fromGrpcKeyList(const GrpcKeyList& keys);
// A later key of a type replaces the earlier one in the earlier one's position.
OVPublicKeyMap mapFromGrpcKeyList(const GrpcKeyList& keys);

// The pairs' public keys in the map's order.
std::vector<OVKey> publicKeyList(const OVKeyPairMap& map);
std::vector<net::mervo::pb::Key> grpcPublicKeyListFromLocalPKList(const std::vector<OVKey>& keys);
std::vector<net::mervo::pb::Key> grpcPublicKeyList(const OVKeyPairMap& map);

// rsa (2048 bits, generated in a worker) then ecc (X25519, private key clamped). Key generation
// errors raise CryptoError.
QCoro::Task<OVKeyPairMap> generateNewKeyPairMap();

// Making an RSA pair takes a quarter of a second; test programs that register hundreds of
// accounts hand out pairs made ahead. The source is called on a worker; without a pair from it
// (none set, or run out) a pair is generated.
struct RsaPairText {
  QByteArray privateKey;
  QByteArray publicKey;
};
using RsaPairSource = std::function<std::optional<RsaPairText>()>;
// Set before the first pair is made; not for the program.
void setRsaPairSourceForTests(RsaPairSource source);

}  // namespace mervo
