/*
 * Holds a company's details and policies and fills them from stored JSON, from a wire record, or
 * from an encrypted legacy document inside that record. A single table describes the boolean
 * policies, and the JSON, wire and legacy conversions all loop over it, so one entry covers a
 * policy everywhere. updateFromPb drives an update: it unlocks the user data key, copies the plain
 * fields, takes the policies and lastly lets the legacy document replace them. Both decryption
 * steps need a company key that is already present, and log their failures instead of passing them
 * on.
 */
#include "model/company_info.h"

#include "functions/async.h"
#include "functions/functions.h"
#include "functions/logger.h"
#include "model/tenant.h"
#include "security/aes_crypto.h"

#include "net/mervo/pb/company.pb.h"

#include <array>

namespace mervo {
namespace {

const Logger companyInfoLogger("CompanyInfo");

namespace pb = ::net::mervo::pb;

// One boolean policy: its JSON key, its wire field and its legacy key (none when the legacy
// configuration does not know it).
struct FlagField {
  // Serves as the key both when writing and when reading, so the two cannot drift apart.
  const char* name;
  // Points to the member inside whichever MdmConfig is being handled, which lets one loop read or
  // set all policies.
  std::optional<bool> MdmConfig::*member;
  // Asked before get, so that a field missing from the record leaves the policy unset.
  bool (pb::MdmConfig::*has)() const;
  pb::Flag (pb::MdmConfig::*get)() const;
  // When null, fromLegacy skips the policy and leaves it unset, unless it is set separately.
  const char* legacyKey;
};

// The member's own name becomes the JSON key, so renaming a member also changes the key under
// which stored configurations are looked up. The wire name must be the generated accessor's name,
// since has_ is joined to it. The table's array size has to grow with each new entry: one entry
// too many does not compile, and one too few leaves an element with null pointers that the loops
// would use.
#define MERVO_FLAG(field, wire, legacy)                                                 \
  FlagField {                                                                           \
#field, &MdmConfig::field, &pb::MdmConfig::has_##wire, &pb::MdmConfig::wire, legacy \
  }

// In declaration order: the JSON order.
const std::array<FlagField, 35> kFlags = {{
    MERVO_FLAG(allowVanishingMessagesOnly, allow_vanishing_messages_only, nullptr),
    MERVO_FLAG(disableBackup, disable_backups, nullptr),
    MERVO_FLAG(disableBiometricAuth, disable_biometric_auth, "disableFaceAndTouchID"),
    MERVO_FLAG(disableCamera, disable_camera, "disableCamera"),
    MERVO_FLAG(disableExportChat, disable_export_chat, "disableExportChat"),
    MERVO_FLAG(disableExternalChat, disable_external_chat, nullptr),
    MERVO_FLAG(disableFeeds, disable_rss_feeds, nullptr),
    MERVO_FLAG(disableGroupAvCalls, disable_group_av_calls, nullptr),
    MERVO_FLAG(disableLocalRecoveryCode, disable_local_recovery_code, "disableRecoveryCode"),
    MERVO_FLAG(disableLocation, disable_location, "disableLocation"),
    MERVO_FLAG(disableMicrophone, disable_microphone, "disableMicrophone"),
    MERVO_FLAG(disableOnlineStatus, disable_online_status, nullptr),
    MERVO_FLAG(disableOpenExternally, disable_open_externally, "disableOpenIn"),
    MERVO_FLAG(disableOutgoingGroupAvCalls, disable_outgoing_group_av_calls, nullptr),
    MERVO_FLAG(disableOutgoingPrivateAvCalls, disable_outgoing_private_av_calls, nullptr),
    MERVO_FLAG(disablePrivateAvCalls, disable_private_av_calls, nullptr),
    MERVO_FLAG(disablePushNotificationPreview, disable_push_notification_preview,
               "disablePushPreview"),
    MERVO_FLAG(disablePushNotifications, disable_push_notifications, nullptr),
    MERVO_FLAG(disableReadReceipts, disable_read_receipts, nullptr),
    MERVO_FLAG(disableSaveAttachments, disable_save_attachments, nullptr),
    MERVO_FLAG(disableSaveToCameraRoll, disable_camera_roll_save, "disableSaveToCameraRoll"),
    MERVO_FLAG(disableSendAttachments, disable_send_attachments, "disableSendMedia"),
    MERVO_FLAG(disableSendVCard, disable_send_vcard, "disableSendVCard"),
    MERVO_FLAG(disableServerRecoveryCode, disable_server_recovery_code, "disableTorvikRecovery"),
    MERVO_FLAG(disableShowName, disable_show_name, nullptr),
    // Its legacy value is given by the caller.
    MERVO_FLAG(disableThemeChange, disable_theme_change, nullptr),
    MERVO_FLAG(disableTypingIndicators, disable_typing_indicators, nullptr),
    MERVO_FLAG(hideChatPartnerAvatar, hide_chat_partner_avatar, nullptr),
    MERVO_FLAG(hideChatPartnerName, hide_chat_partner_name, nullptr),
    MERVO_FLAG(hidePushNotificationSender, hide_push_notification_sender, nullptr),
    MERVO_FLAG(prohibitCopyingMessages, prohibit_copying_messages, "disableCopyPaste"),
    MERVO_FLAG(prohibitForwardingMessages, prohibit_forwarding_messages, nullptr),
    MERVO_FLAG(prohibitSharingMessages, prohibit_sharing_messages, nullptr),
    MERVO_FLAG(requireComplexPin, require_complex_pin, "forceComplexPin"),
    MERVO_FLAG(requirePinProtection, require_pin_protection, "disableNoPwLogin"),
}};

#undef MERVO_FLAG

// A value outside these four gives none, so an unspecified or newer wire value leaves the rule
// unset and does not select a partner group.
std::optional<AllowedChatPartners> partnersFromPb(pb::ChatRequestPartner partner) {
  switch (partner) {
    case pb::CHAT_REQUEST_PARTNER_EVERYBODY:
      return AllowedChatPartners::everybody;
    case pb::CHAT_REQUEST_PARTNER_CONTACTS:
      return AllowedChatPartners::onlyContacts;
    case pb::CHAT_REQUEST_PARTNER_CONTACTS_WITH_CHAT:
      return AllowedChatPartners::onlyContactsWithMessagesExchanged;
    case pb::CHAT_REQUEST_PARTNER_VERIFIED_CONTACTS:
      return AllowedChatPartners::onlyVerifiedContacts;
    default:
      return std::nullopt;
  }
}

// Keeps three states: enabled, disabled and not stated. A flag that is present but holds neither
// of the two known values ends up the same as one that is absent.
std::optional<bool> flagFromPb(pb::Flag flag) {
  switch (flag) {
    case pb::FLAG_ENABLED:
      return true;
    case pb::FLAG_DISABLED:
      return false;
    default:
      return std::nullopt;
  }
}

}  // namespace

// ---- MdmConfig

Json MdmConfig::toJson() const {
  JsonWriter w;
  w.enumValue("allowChatRequestsFrom", allowChatRequestsFrom)
      .enumValue("allowGroupInvitationsFrom", allowGroupInvitationsFrom);
  // Follows the table's order, so moving an entry there moves its key in the output.
  for (const FlagField& flag : kFlags) w.boolean(flag.name, this->*flag.member);
  w.integer("screenLockTimeout", screenLockTimeout)
      .integer("vanishingMessageTtl", vanishingMessageTtl);
  return w.take();
}

// Starts from an empty configuration, so a policy the document lacks is unset and does not keep an
// earlier value.
MdmConfig MdmConfig::fromJson(const Json& json) {
  const JsonReader r(json, "MdmConfig");
  MdmConfig config;
  config.allowChatRequestsFrom = r.optEnum<AllowedChatPartners>("allowChatRequestsFrom");
  config.allowGroupInvitationsFrom = r.optEnum<AllowedChatPartners>("allowGroupInvitationsFrom");
  for (const FlagField& flag : kFlags) config.*flag.member = r.optBool(flag.name);
  config.screenLockTimeout = r.optInt("screenLockTimeout");
  config.vanishingMessageTtl = r.optInt("vanishingMessageTtl");
  return config;
}

MdmConfig MdmConfig::fromPb(const pb::MdmConfig& wire) {
  MdmConfig config;
  // These two are read without a presence check; an unknown or unspecified value is turned into
  // none by partnersFromPb.
  config.allowChatRequestsFrom = partnersFromPb(wire.chat_requests());
  config.allowGroupInvitationsFrom = partnersFromPb(wire.group_invitations());
  for (const FlagField& flag : kFlags) {
    // The accessors are pointers to members, so the extra parentheses are needed to call them on
    // this record.
    if ((wire.*flag.has)()) config.*flag.member = flagFromPb((wire.*flag.get)());
  }
  if (wire.has_screen_lock_timeout()) config.screenLockTimeout = wire.screen_lock_timeout();
  if (wire.has_vanishing_message_ttl()) config.vanishingMessageTtl = wire.vanishing_message_ttl();
  return config;
}

// Covers only what the legacy document knows: the lock delay and the flags with a legacy key. The
// partner rules, the vanishing time and the remaining flags stay unset, apart from
// disableThemeChange, which the caller supplies. A wrongly typed flag makes the whole conversion
// throw, so no partial result is returned.
MdmConfig MdmConfig::fromLegacy(const Json& legacy, bool disableThemeChange) {
  const JsonReader r(legacy, "MdmConfig");
  MdmConfig config;

  // The delay may come as a number or as decimal text. The text "300" gives 300, while "5m" fails
  // to parse and leaves the timeout unset; a fractional number or any other type is ignored as
  // well.
  if (const Json* delay = r.find("torvLockApplicationDelay")) {
    if (delay->is_string()) {
      bool ok = false;
      const qint64 seconds = jsonToText(delay->get<std::string>()).toLongLong(&ok, 10);
      if (ok) config.screenLockTimeout = seconds;
    } else if (delay->is_number_integer()) {
      config.screenLockTimeout = delay->get<qint64>();
    }
  }

  for (const FlagField& flag : kFlags) {
    if (!flag.legacyKey) continue;
    // A missing key counts as the empty text; any value that is not text fails the read.
    config.*flag.member = toBoolean(r.optText(flag.legacyKey).value_or(QString()));
  }
  // Set after the loop, which skips this flag because its table entry has no legacy key.
  config.disableThemeChange = disableThemeChange;
  return config;
}

// Accepts "true" in any letter case and exactly "1". Everything else is false, including "yes",
// the empty text and "true" with spaces around it.
bool MdmConfig::toBoolean(const QString& text) {
  return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
         text == QLatin1String("1");
}

// ---- CompanyInfo

CompanyInfo::CompanyInfo(QString guid) : OrvObject(std::move(guid), &companyInfoLogger) {}

Json CompanyInfo::toJson() const {
  // Starts from the base class's document and adds the company's own keys to it.
  JsonWriter w(OrvObject::toJson());
  w.text("name", _name)
      .bytes("companyKey", _companyKey)
      .text("companyPublicKey", _companyPublicKey)
      .bytes("companyUserDataKey", _companyUserDataKey)
      .boolean("isCompanyUserRestricted", _isCompanyUserRestricted)
      .json("appTheme", _appTheme ? _appTheme->toJson() : Json())
      .json("mdmConfig", _mdmConfig ? _mdmConfig->toJson() : Json())
      .bytes("logo", _logo)
      .text("disclaimer", _disclaimer)
      .text("tac", _tac);
  return w.take();
}

std::shared_ptr<CompanyInfo> CompanyInfo::fromJson(const Json& json) {
  const JsonReader r(json, "CompanyInfo");
  // The guid is required because the object is built with it. The rest is optional and stays unset
  // when missing.
  auto company = std::make_shared<CompanyInfo>(r.requiredText("guid"));
  company->_name = r.optText("name");
  company->_companyKey = r.optBytes("companyKey");
  company->_companyPublicKey = r.optText("companyPublicKey");
  company->_companyUserDataKey = r.optBytes("companyUserDataKey");
  company->_isCompanyUserRestricted = r.optBool("isCompanyUserRestricted");
  if (const Json* theme = r.optObject("appTheme")) company->_appTheme = AppTheme::fromJson(*theme);
  if (const Json* mdm = r.optObject("mdmConfig")) company->_mdmConfig = MdmConfig::fromJson(*mdm);
  company->_logo = r.optBytes("logo");
  company->_disclaimer = r.optText("disclaimer");
  company->_tac = r.optText("tac");
  return company;
}

// The key is wrapped twice: the JSON holds base64 cipher text and an IV, and the decrypted text is
// base64 again, which gives the final bytes. The caller must have checked that _companyKey is set,
// as it is dereferenced here without a test. When parsing or decryption throws, the stored key is
// left as it was.
void CompanyInfo::updateUserDataKey(const std::string& userDataKey) {
  try {
    const Json json = parseJson(QByteArray::fromStdString(userDataKey));
    const JsonReader r(json, "userDataKey");
    const auto data = ovByteListFromBase64String(r.optText("data"));
    const auto iv = ovByteListFromBase64String(r.optText("iv"));
    if (!data || !iv) {
      companyInfoLogger.warning(QStringLiteral("updateFromPb: problem with keyData or iv!"));
      return;
    }
    const QString plain = AesCrypto(*_companyKey, *iv).decryptToString(*data);
    _companyUserDataKey = ovByteListFromBase64String(plain);
  } catch (const std::exception& e) {
    companyInfoLogger.severe(QStringLiteral("updateFromPb: Can't decrypt userDataKey: ") +
                             exceptionText(e));
  }
}

// Unwraps two JSON documents: the outer one carries the cipher text and IV under CompanyMdmConfig,
// and the decrypted one carries the settings under AppConfig. Problems are logged and swallowed,
// so the rest of the company update goes on.
void CompanyInfo::updateLegacyMdmConfig(const std::string& legacyMdmConfig) {
  try {
    // The document's bytes are read one character per byte.
    const Json json = parseJson(decodeLatin1(QByteArrayView(legacyMdmConfig)));
    const JsonReader r(json, "legacyMdmConfig");
    const JsonReader inner(r.requiredObject("CompanyMdmConfig"), "CompanyMdmConfig");
    const auto data = ovByteListFromBase64String(inner.optText("data"));
    const auto iv = ovByteListFromBase64String(inner.optText("iv"));
    // Unlike updateUserDataKey, this method tests the company key itself, because its caller does
    // not.
    if (!data || !iv || !_companyKey) {
      companyInfoLogger.warning(QStringLiteral("updateFromPb: problem with mdmData, iv or cKey!"));
      return;
    }
    const Json config = parseJson(AesCrypto(*_companyKey, *iv).decryptToString(*data));
    const JsonReader configReader(config, "legacyMdmConfig");
    // The assignment happens only after everything was read, so a failure on the way keeps the
    // policies that were set before. On success the whole configuration is replaced: policies that
    // only the wire record stated are lost.
    _mdmConfig = MdmConfig::fromLegacy(configReader.requiredObject("AppConfig"), false);
  } catch (const std::exception& e) {
    companyInfoLogger.severe(QStringLiteral("updateFromPb: Can't decrypt legacyMdmConfig: ") +
                             exceptionText(e));
  }
}

// The record is taken by value, so the coroutine owns it and does not depend on the caller's
// object. The method changes only the fields in memory and does not save them.
QCoro::Task<> CompanyInfo::updateFromPb(pb::Company company) {
  // Uses the company key already held, since the record itself does not supply one here. Without
  // it the stored user data key stays unchanged.
  if (!company.user_data_key().empty() && _companyKey) updateUserDataKey(company.user_data_key());

  // Name and public key are always overwritten, even with an empty text.
  _name = QString::fromStdString(company.name());
  _companyPublicKey = QString::fromStdString(company.public_key());

  // A missing or empty logo keeps the stored one, in contrast to the theme below.
  if (company.has_logo() && !company.logo().empty()) {
    _logo = QByteArray::fromStdString(company.logo());
  }

  // A record without a theme removes the stored one.
  _appTheme =
      company.has_app_theme() ? std::optional(AppTheme::fromPb(company.app_theme())) : std::nullopt;

  // Replaces the configuration as a whole. A record without one keeps the policies already stored.
  if (company.has_mdm_config()) _mdmConfig = MdmConfig::fromPb(company.mdm_config());

  // Replaces the policies just taken from the record when it decrypts.
  if (company.has_legacy_mdm_config()) updateLegacyMdmConfig(company.legacy_mdm_config());

  _disclaimer = QString::fromStdString(company.disclaimer());
  _tac = QString::fromStdString(company.tac());
  // For a business tenant, empty texts become unset. Other tenants keep them as set but empty, so
  // code that reads these fields has to expect both forms.
  if (TenantConfiguration::instance().tenant().type() == TenantType::business) {
    if (_disclaimer->isEmpty()) _disclaimer.reset();
    if (_tac->isEmpty()) _tac.reset();
  }
  co_return;
}

}  // namespace mervo
