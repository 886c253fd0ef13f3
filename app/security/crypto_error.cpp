/*
 * Drains the thread's OpenSSL error queue, oldest first, into one text joined by semicolons; with
 * an empty queue the exception carries the context alone.
 */
#include "security/crypto_error.h"

#include <openssl/err.h>

namespace mervo {

void throwOpenSslError(const QString& context) {
  QString details;
  unsigned long code = 0;
  while ((code = ERR_get_error()) != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!details.isEmpty()) details += QStringLiteral("; ");
    details += QString::fromLatin1(buffer);
  }
  throw CryptoError(details.isEmpty() ? context : context + QStringLiteral(": ") + details);
}

}  // namespace mervo
