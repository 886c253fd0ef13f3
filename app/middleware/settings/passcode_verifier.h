// The passcode verifier of the privacy settings: an Argon2id digest of the passcode's UTF-8
// bytes in the PHC string form, "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<digest>"
// (unpadded standard base64), verified with the parameters it records.
#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

struct PasscodeVerifier {
  // Our choice for new verifiers: 19 MiB, two passes, one lane, 16-byte salt, 32-byte digest.
  static constexpr quint32 kMemoryKiB = 19 * 1024;
  static constexpr quint32 kIterations = 2;
  static constexpr quint32 kParallelism = 1;
  static constexpr int kSaltLength = 16;
  static constexpr int kDigestLength = 32;

  quint32 memoryKiB = kMemoryKiB;
  quint32 iterations = kIterations;
  quint32 parallelism = kParallelism;
  QByteArray salt;
  QByteArray digest;

  // Whether the text claims the PHC form of Argon2id; any other text is a plain passcode of an
  // earlier document.
  static bool isPhcText(const QString& text);
  // Nothing when the parameters, the salt or the digest cannot be read.
  static std::optional<PasscodeVerifier> fromPhc(const QString& text);
  QString toPhc() const;

  // Derive in a worker. A new verifier with a random salt; nothing when Argon2id fails.
  static QCoro::Task<std::optional<QString>> create(QString passcode);
  // False for a text that is not a readable verifier.
  static QCoro::Task<bool> matches(QString phc, QString passcode);
};

}  // namespace mervo
