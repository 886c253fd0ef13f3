/*
 * Converts typed keys and key pairs between the model, JSON and protobuf, and generates new pairs.
 * Maps hold entries by key type, and the list functions flatten them for the wire, where just the
 * public halves go. generateNewKeyPairMap runs the RSA part on a worker thread and adds the X25519
 * pair once that has finished. The worker reports failure as text in its result, which the
 * coroutine turns back into a CryptoError.
 */
#include "model/key.h"

#include "security/crypto_error.h"
#include "security/crypto_internal.h"
#include "security/rsa_crypto.h"
#include "security/x25519.h"

#include "net/mervo/pb/key.pb.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace mervo {
namespace {

namespace pb = net::mervo::pb;

struct RsaPairBytes {
  QByteArray privateKey;
  QByteArray publicKey;
  // Null means success. An empty but non-null text still counts as a failure, which is why the
  // check is isNull and not isEmpty.
  QString error;  // set when generation failed
};

// Empty unless one was installed. The worker reads it without a lock, so it must be set before
// generation starts and left alone while that runs.
RsaPairSource& rsaPairSource() {
  static RsaPairSource source;
  return source;
}

// The worker: a holder of its own, nothing shared.
RsaPairBytes generateRsaPair() {
  // Declared first so that it is destroyed last, after the RsaCrypto object below.
  const crypto_internal::WorkerThreadStateGuard threadState;
  RsaPairBytes out;
  if (const RsaPairSource& source = rsaPairSource()) {
    // A source that returns nothing falls through to real generation.
    if (std::optional<RsaPairText> made = source()) {
      out.privateKey = std::move(made->privateKey);
      out.publicKey = std::move(made->publicKey);
      return out;
    }
  }
  // Any standard exception ends here and travels back as text, so the future delivers a normal
  // result.
  try {
    RsaCrypto crypto;
    crypto.generateNewKeyPair();
    // An empty array stands in for an absent byte form.
    out.privateKey = crypto.privateKeyBytes().value_or(QByteArray());
    out.publicKey = crypto.publicKeyBytes().value_or(QByteArray());
  } catch (const std::exception& error) {
    out.error = QString::fromUtf8(error.what());
  }
  return out;
}

template <typename V>
Json mapToJson(const OVKeyTypeMap<V>& map) {
  JsonWriter writer;
  // The type's name becomes the JSON key, so each entry states its type twice: as the key and in
  // the value.
  for (const auto& [type, value] : map) writer.json(enumName(type), value.toJson());
  return writer.take();
}

}  // namespace

Json OVKey::toJson() const {
  return JsonWriter().enumValue("type", _type).bytes("data", _data).take();
}

OVKey OVKey::fromJson(const Json& json) {
  const JsonReader reader(json, "OVKey");
  const auto type = reader.requiredEnum<OVKeyType>("type");
  // The type is required but the data is not: a key without "data" is read as one with empty
  // bytes.
  return OVKey(type, reader.optBytes("data").value_or(QByteArray()));
}

pb::Key OVKey::grpcKey() const {
  pb::Key key;
  // Without a default branch, a compiler can warn when a new OVKeyType has no case here.
  switch (_type) {
    case OVKeyType::unspecified:
      key.set_type(pb::Key::KEY_TYPE_UNSPECIFIED);
      break;
    case OVKeyType::rsa:
      key.set_type(pb::Key::KEY_TYPE_RSA);
      break;
    case OVKeyType::ecc:
      key.set_type(pb::Key::KEY_TYPE_ECC);
      break;
  }
  // The length is passed explicitly because key bytes may contain zeros, at which a plain C string
  // would end.
  key.set_data(_data.constData(), size_t(_data.size()));
  return key;
}

Json OVKeyPair::toJson() const {
  return JsonWriter()
      .json("privateKey", _privateKey.toJson())
      .json("publicKey", _publicKey.toJson())
      .take();
}

OVKeyPair OVKeyPair::fromJson(const Json& json) {
  const JsonReader reader(json, "OVKeyPair");
  // Both halves are required, so a public key alone cannot be read as a pair.
  const Json& privateKey = reader.requiredObject("privateKey");
  const Json& publicKey = reader.requiredObject("publicKey");
  return OVKeyPair(OVKey::fromJson(privateKey), OVKey::fromJson(publicKey));
}

Json publicKeyMapToJson(const OVPublicKeyMap& map) {
  return mapToJson(map);
}

Json keyPairMapToJson(const OVKeyPairMap& map) {
  return mapToJson(map);
}

OVPublicKeyMap publicKeyMapFromJson(const JsonReader::EnumMap<OVKeyType>& entries) {
  OVPublicKeyMap map;
  // The map key comes from the entry's name, not from the "type" inside the value; the two are not
  // compared.
  for (const auto& [type, json] : entries) map.insert(type, OVKey::fromJson(*json));
  return map;
}

OVKeyPairMap keyPairMapFromJson(const JsonReader::EnumMap<OVKeyType>& entries) {
  OVKeyPairMap map;
  for (const auto& [type, json] : entries) map.insert(type, OVKeyPair::fromJson(*json));
  return map;
}

OVKey fromGrpcKey(const pb::Key& key) {
  // Stays unspecified for any wire type other than RSA and ECC, so a kind unknown here is kept
  // with its bytes instead of being rejected.
  OVKeyType type = OVKeyType::unspecified;
  if (key.type() == pb::Key::KEY_TYPE_RSA) type = OVKeyType::rsa;
  if (key.type() == pb::Key::KEY_TYPE_ECC) type = OVKeyType::ecc;
  const std::string& data = key.data();
  return OVKey(type, QByteArray(data.data(), qsizetype(data.size())));
}

std::vector<OVKey> fromGrpcKeyList(const GrpcKeyList& keys) {
  std::vector<OVKey> out;
  out.reserve(size_t(keys.size()));
  for (const pb::Key& key : keys) out.push_back(fromGrpcKey(key));
  return out;
}

OVPublicKeyMap mapFromGrpcKeyList(const GrpcKeyList& keys) {
  OVPublicKeyMap map;
  for (const pb::Key& key : keys) {
    OVKey converted = fromGrpcKey(key);
    // Read before the move below, after which the converted key should no longer be asked for
    // anything.
    const OVKeyType type = converted.type();
    map.insert(type, std::move(converted));
  }
  return map;
}

std::vector<OVKey> publicKeyList(const OVKeyPairMap& map) {
  std::vector<OVKey> out;
  // Takes the public half alone; grpcPublicKeyList builds on this, so private keys stay out of its
  // messages.
  for (const auto& [type, pair] : map) out.push_back(pair.publicKey());
  return out;
}

std::vector<pb::Key> grpcPublicKeyListFromLocalPKList(const std::vector<OVKey>& keys) {
  std::vector<pb::Key> out;
  out.reserve(keys.size());
  for (const OVKey& key : keys) out.push_back(key.grpcKey());
  return out;
}

std::vector<pb::Key> grpcPublicKeyList(const OVKeyPairMap& map) {
  return grpcPublicKeyListFromLocalPKList(publicKeyList(map));
}

void setRsaPairSourceForTests(RsaPairSource source) {
  rsaPairSource() = std::move(source);
}

QCoro::Task<OVKeyPairMap> generateNewKeyPairMap() {
  // Generating an RSA pair takes noticeable time; on a pool thread it does not block the event
  // loop.
  QFuture<RsaPairBytes> future = QtConcurrent::run(generateRsaPair);
  const RsaPairBytes rsa = co_await future;
  // Thrown before the map exists, so the awaiting caller gets either both pairs or the exception.
  if (!rsa.error.isNull()) throw CryptoError(rsa.error);
  OVKeyPairMap map;
  map.insert(OVKeyType::rsa, OVKeyPair(OVKey(OVKeyType::rsa, rsa.privateKey),
                                       OVKey(OVKeyType::rsa, rsa.publicKey)));
  // Made directly in the coroutine, as an X25519 pair costs little compared with RSA.
  const X25519KeyPair ecc = x25519GenerateKeyPair();
  map.insert(OVKeyType::ecc, OVKeyPair(OVKey(OVKeyType::ecc, ecc.privateKey),
                                       OVKey(OVKeyType::ecc, ecc.publicKey)));
  co_return map;
}

}  // namespace mervo
