// Company key material and the company's requests to confirm an e-mail address or phone
// number, as business tenants receive them.
#pragma once

#include "functions/json.h"
#include "model/content_type.h"

#include <QString>

#include <optional>

namespace mervo {

struct CompanyEncryptionInfo {
  std::optional<QString> CompanyEncryptionSeed;
  std::optional<QString> CompanyEncryptionDiff;  // base64
  std::optional<QString> CompanyEncryptionSalt;  // base64
  // Names by "phone" and "email" which account data are joined to the seed.
  std::optional<QString> CompanyEncryptionKeyParts;

  Json toJson() const;
  static CompanyEncryptionInfo fromJson(const Json& json);
  // Only for the business tenant, and only with seed, salt and key parts.
  static std::optional<CompanyEncryptionInfo> fromLegacyJson(const Json& document);
};

struct RequestConfirmEmailOrPhone {
  std::optional<QString> RequestMail;
  std::optional<QString> RequestPhone;

  Json toJson() const;
  static RequestConfirmEmailOrPhone fromJson(const Json& json);
  // For the two company request kinds, from the document's own keys.
  static std::optional<RequestConfirmEmailOrPhone> fromLegacyJson(MessageContentType type,
                                                                  const Json& document);
};

}  // namespace mervo
