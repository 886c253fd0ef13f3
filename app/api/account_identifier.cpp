/*
 * Turns an email address, phone number or Mervo ID into its lookup form, normalising first so that
 * case and outer spaces in an email address do not change the hash.
 */
#include "api/account_identifier.h"

#include "security/bcrypt.h"

namespace mervo {

QString normalizedAccountIdentifier(AccountIdentificationType type, const QString& value) {
  const QString trimmed = value.trimmed();
  return type == AccountIdentificationType::email ? trimmed.toLower() : trimmed;
}

QCoro::Task<std::optional<QString>> accountIdentifierForLookup(AccountIdentificationType type,
                                                               QString value, QString salt) {
  const QString normalized = normalizedAccountIdentifier(type, value);
  // A Mervo ID leaves here unhashed, so its lookup needs no salt.
  if (type == AccountIdentificationType::mervoId) co_return normalized;
  auto hashing = bcryptTextInWorker(normalized.toUtf8(), std::move(salt));
  std::optional<QString> hashed = co_await std::move(hashing);
  co_return hashed;
}

}  // namespace mervo
