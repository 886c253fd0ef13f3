/*
 * Reads company key material and confirmation requests, either from the app's own JSON or from a
 * legacy document. The fromJson methods let read errors through, while the fromLegacyJson methods
 * wrap them, log the error and return nothing, so a malformed legacy document does not stop the
 * caller.
 */
#include "model/company_encryption_info.h"

#include "functions/logger.h"
#include "model/model_services.h"

namespace mervo {

namespace {
// Shared by both structs in this file; the message text tells which of them failed.
const Logger companyEncryptionInfoLogger(QStringLiteral("CompanyEncryptionInfo"));
}

Json CompanyEncryptionInfo::toJson() const {
  JsonWriter w;
  w.text("CompanyEncryptionSeed", CompanyEncryptionSeed)
      .text("CompanyEncryptionDiff", CompanyEncryptionDiff)
      .text("CompanyEncryptionSalt", CompanyEncryptionSalt)
      .text("CompanyEncryptionKeyParts", CompanyEncryptionKeyParts);
  return w.take();
}

CompanyEncryptionInfo CompanyEncryptionInfo::fromJson(const Json& json) {
  const JsonReader r(json, "CompanyEncryptionInfo");
  CompanyEncryptionInfo info;
  info.CompanyEncryptionSeed = r.optText("CompanyEncryptionSeed");
  info.CompanyEncryptionDiff = r.optText("CompanyEncryptionDiff");
  info.CompanyEncryptionSalt = r.optText("CompanyEncryptionSalt");
  info.CompanyEncryptionKeyParts = r.optText("CompanyEncryptionKeyParts");
  return info;
}

std::optional<CompanyEncryptionInfo> CompanyEncryptionInfo::fromLegacyJson(const Json& document) {
  // Checked before the document is touched, so other tenants neither parse these keys nor log
  // warnings about them.
  if (!services::isBusinessTenant()) return std::nullopt;
  try {
    auto info = fromJson(document);
    // The diff is not tested, so a record that lacks only the diff is still accepted. The test is
    // for unset values; an empty text passes.
    if (!info.CompanyEncryptionSeed || !info.CompanyEncryptionSalt ||
        !info.CompanyEncryptionKeyParts) {
      return std::nullopt;
    }
    return info;
  } catch (const std::exception& error) {
    companyEncryptionInfoLogger.warning(
        QStringLiteral("CompanyEncryptionInfo.fromLegacyJson: err = ") +
        QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

Json RequestConfirmEmailOrPhone::toJson() const {
  JsonWriter w;
  w.text("RequestMail", RequestMail).text("RequestPhone", RequestPhone);
  return w.take();
}

RequestConfirmEmailOrPhone RequestConfirmEmailOrPhone::fromJson(const Json& json) {
  const JsonReader r(json, "RequestConfirmEmailOrPhone");
  return {r.optText("RequestMail"), r.optText("RequestPhone")};
}

std::optional<RequestConfirmEmailOrPhone> RequestConfirmEmailOrPhone::fromLegacyJson(
    MessageContentType type, const Json& document) {
  // The document is read only for these two kinds. Both fields are optional, so a matching kind
  // whose document has neither key still yields a record, with both members unset.
  if (type != MessageContentType::companyRequestConfirmEmail &&
      type != MessageContentType::companyRequestConfirmPhone) {
    return std::nullopt;
  }
  try {
    return fromJson(document);
  } catch (const std::exception& error) {
    companyEncryptionInfoLogger.warning(
        QStringLiteral("RequestConfirmEmailOrPhone.fromLegacyJson: err = ") +
        QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

}  // namespace mervo
