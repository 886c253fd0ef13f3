// What the attachment generators need of a cipher holder: a plain file encrypted into another.
// Any holder with `encryptFile(plainPath, encryptedPath) const` giving QCoro::Task<bool>
// converts to it (the AES holder among them), so the file helpers need no cipher of their own.
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace mervo {

class FileEncryption {
 public:
  template <class Cipher>
  requires(!std::same_as<std::remove_cvref_t<Cipher>, FileEncryption>)
      FileEncryption(Cipher cipher)  // NOLINT(google-explicit-constructor): converts on purpose
      : _encrypt(
            [held = std::move(cipher)](const QString& plainPath, const QString& encryptedPath) {
              return held.encryptFile(plainPath, encryptedPath);
            }) {}

  // The copy of the holder lives as long as this object: keep it until the task is done.
  QCoro::Task<bool> encryptFile(const QString& plainPath, const QString& encryptedPath) const {
    return _encrypt(plainPath, encryptedPath);
  }

 private:
  std::function<QCoro::Task<bool>(const QString&, const QString&)> _encrypt;
};

}  // namespace mervo
