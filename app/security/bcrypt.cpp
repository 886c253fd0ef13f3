#include "security/bcrypt.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <crypt.h>

#include <cstring>
#include <memory>

namespace mervo {

std::optional<QString> bcryptText(const QByteArray& phrase, const QString& setting) {
  // A bcrypt setting names its scheme; anything else would select another hash.
  if (!setting.startsWith(QLatin1String("$2"))) return std::nullopt;
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const QByteArray settingBytes = setting.toLatin1();
  const char* hashed =
      crypt_rn(phrase.constData(), settingBytes.constData(), data.get(), sizeof(crypt_data));
  // libxcrypt marks a failure with a text that starts with "*".
  if (!hashed || hashed[0] == '*') return std::nullopt;
  return QString::fromLatin1(hashed);
}

QCoro::Task<std::optional<QString>> bcryptTextInWorker(QByteArray phrase, QString setting) {
  QFuture<std::optional<QString>> future = QtConcurrent::run(bcryptText, phrase, setting);
  std::optional<QString> text = co_await future;
  co_return text;
}

}  // namespace mervo
