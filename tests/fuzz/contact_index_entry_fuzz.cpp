// A received contact index entry: the input is the entry's plain JSON, encrypted to the current
// account as a peer would, and the first byte says whether the own account signs it (the
// signature check then passes) or the rest of the input ends in a signature of its own.
#include "fuzz_target.h"

#include "model/account.h"
#include "model/contact_index_entry.h"
#include "model/model_services.h"
#include "security/aes_crypto.h"

#include "net/mervo/pb/private_index_service.pb.h"

#include <qcoro/qcorotask.h>

MERVO_FUZZ_TARGET(contact_index_entry) {
  if (size == 0) return;
  mervo::fuzz::signInWithRsaKeys();
  const auto account = mervo::currentAccount();
  MERVO_FUZZ_CHECK(account != nullptr);
  static const QByteArray key(32, 'k');
  static const QByteArray iv(16, 'i');
  static const std::string wrappedKey = [&] {
    const auto wrapped = account->encryptAsym(mervo::ovByteListToBase64String(key).toUtf8());
    return wrapped ? wrapped->toStdString() : std::string();
  }();
  QByteArray plain = mervo::fuzz::bytesOf(data + 1, size - 1);
  QByteArray signature;
  const bool ownSignature = data[0] & 1;
  if (!ownSignature && plain.size() > 256) {
    signature = plain.right(256);
    plain.chop(256);
  }
  ::net::mervo::pb::PrivateIndexEntry wire;
  wire.set_guid("200:{44444444-4444-4444-8444-444444444444}");
  const QByteArray cipher =
      plain.isEmpty() ? QByteArray() : mervo::AesCrypto(key, iv).encryptBytes(plain);
  wire.set_data(cipher.toStdString());
  wire.set_key(wrappedKey);
  wire.set_iv(iv.toStdString());
  if (ownSignature && !cipher.isEmpty()) signature = account->sign(cipher).value_or(QByteArray());
  wire.set_signature(signature.toStdString());
  const auto entry = QCoro::waitFor(mervo::ContactIndexEntry::fromGrpcPie(wire));
  if (entry) (void)entry->toJson();
}
