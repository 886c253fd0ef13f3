// The company of a business account: its name and keys, colours, policies (the MDM
// configuration), logo, disclaimer and terms, refreshed from the server's company record.
#pragma once

#include "functions/enum_names.h"
#include "functions/json.h"
#include "model/app_theme.h"
#include "model/orvobject.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace net::mervo::pb {
class Company;
class MdmConfig;
}  // namespace net::mervo::pb

namespace mervo {

// Stored by name.
enum class AllowedChatPartners {
  everybody,
  onlyContacts,
  onlyContactsWithMessagesExchanged,
  onlyVerifiedContacts,
};

template <>
struct EnumInfo<AllowedChatPartners> {
  static constexpr std::string_view typeName = "AllowedChatPartners";
  static constexpr auto entries = std::to_array<std::pair<AllowedChatPartners, std::string_view>>(
      {{AllowedChatPartners::everybody, "everybody"},
       {AllowedChatPartners::onlyContacts, "onlyContacts"},
       {AllowedChatPartners::onlyContactsWithMessagesExchanged,
        "onlyContactsWithMessagesExchanged"},
       {AllowedChatPartners::onlyVerifiedContacts, "onlyVerifiedContacts"}});
};

// The company's policies. Every setting may be absent: the company did not set it. Declaration
// order is the JSON order.
struct MdmConfig {
  std::optional<AllowedChatPartners> allowChatRequestsFrom;
  std::optional<AllowedChatPartners> allowGroupInvitationsFrom;
  std::optional<bool> allowVanishingMessagesOnly;
  std::optional<bool> disableBackup;
  std::optional<bool> disableBiometricAuth;
  std::optional<bool> disableCamera;
  std::optional<bool> disableExportChat;
  std::optional<bool> disableExternalChat;
  std::optional<bool> disableFeeds;
  std::optional<bool> disableGroupAvCalls;
  std::optional<bool> disableLocalRecoveryCode;
  std::optional<bool> disableLocation;
  std::optional<bool> disableMicrophone;
  std::optional<bool> disableOnlineStatus;
  std::optional<bool> disableOpenExternally;
  std::optional<bool> disableOutgoingGroupAvCalls;
  std::optional<bool> disableOutgoingPrivateAvCalls;
  std::optional<bool> disablePrivateAvCalls;
  std::optional<bool> disablePushNotificationPreview;
  std::optional<bool> disablePushNotifications;
  std::optional<bool> disableReadReceipts;
  std::optional<bool> disableSaveAttachments;
  std::optional<bool> disableSaveToCameraRoll;
  std::optional<bool> disableSendAttachments;
  std::optional<bool> disableSendVCard;
  std::optional<bool> disableServerRecoveryCode;
  std::optional<bool> disableShowName;
  std::optional<bool> disableThemeChange;
  std::optional<bool> disableTypingIndicators;
  std::optional<bool> hideChatPartnerAvatar;
  std::optional<bool> hideChatPartnerName;
  std::optional<bool> hidePushNotificationSender;
  std::optional<bool> prohibitCopyingMessages;
  std::optional<bool> prohibitForwardingMessages;
  std::optional<bool> prohibitSharingMessages;
  std::optional<bool> requireComplexPin;
  std::optional<bool> requirePinProtection;
  std::optional<qint64> screenLockTimeout;
  std::optional<qint64> vanishingMessageTtl;

  // All 39 keys, absent settings as null.
  Json toJson() const;
  // Throws JsonReadError on a value of the wrong kind or an unknown partner-rule name.
  static MdmConfig fromJson(const Json& json);
  // FLAG_DISABLED gives false, FLAG_UNSPECIFIED (or an unset field) absent.
  static MdmConfig fromPb(const ::net::mervo::pb::MdmConfig& config);
  // From the legacy key/value form: each setting it knows is true or false (a missing key is
  // false). A value that is not text throws JsonReadError; the caller keeps its old policies.
  static MdmConfig fromLegacy(const Json& legacy, bool disableThemeChange);

  // True for "true" or "1" in any letter case.
  static bool toBoolean(const QString& text);

  friend bool operator==(const MdmConfig&, const MdmConfig&) = default;
};

class CompanyInfo : public OrvObject {
 public:
  explicit CompanyInfo(QString guid);

  // Every key, absent values as null.
  Json toJson() const override;
  // Throws JsonReadError on a missing "guid", a value of the wrong kind or an unknown name.
  static std::shared_ptr<CompanyInfo> fromJson(const Json& json);

  // Refreshes from the server's company record. Never throws: decryption problems are logged
  // and leave the affected fields as they were.
  QCoro::Task<> updateFromPb(::net::mervo::pb::Company company);

  const std::optional<QString>& name() const { return _name; }
  void setName(std::optional<QString> value) { _name = std::move(value); }
  const std::optional<QByteArray>& companyKey() const { return _companyKey; }
  void setCompanyKey(std::optional<QByteArray> value) { _companyKey = std::move(value); }
  const std::optional<QString>& companyPublicKey() const { return _companyPublicKey; }
  const std::optional<QByteArray>& companyUserDataKey() const { return _companyUserDataKey; }
  void setCompanyUserDataKey(std::optional<QByteArray> value) {
    _companyUserDataKey = std::move(value);
  }
  const std::optional<bool>& isCompanyUserRestricted() const { return _isCompanyUserRestricted; }
  void setIsCompanyUserRestricted(std::optional<bool> value) { _isCompanyUserRestricted = value; }
  const std::optional<AppTheme>& appTheme() const { return _appTheme; }
  void setAppTheme(std::optional<AppTheme> value) { _appTheme = std::move(value); }
  const std::optional<MdmConfig>& mdmConfig() const { return _mdmConfig; }
  void setMdmConfig(std::optional<MdmConfig> value) { _mdmConfig = std::move(value); }
  const std::optional<QByteArray>& logo() const { return _logo; }
  void setLogo(std::optional<QByteArray> value) { _logo = std::move(value); }
  const std::optional<QString>& disclaimer() const { return _disclaimer; }
  void setDisclaimer(std::optional<QString> value) { _disclaimer = std::move(value); }
  const std::optional<QString>& tac() const { return _tac; }
  void setTac(std::optional<QString> value) { _tac = std::move(value); }

 private:
  void updateUserDataKey(const std::string& userDataKey);
  void updateLegacyMdmConfig(const std::string& legacyMdmConfig);

  std::optional<QString> _name;
  std::optional<QByteArray> _companyKey;
  std::optional<QString> _companyPublicKey;
  std::optional<QByteArray> _companyUserDataKey;
  std::optional<bool> _isCompanyUserRestricted;
  std::optional<AppTheme> _appTheme;
  std::optional<MdmConfig> _mdmConfig;
  std::optional<QByteArray> _logo;
  std::optional<QString> _disclaimer;
  std::optional<QString> _tac;
};

}  // namespace mervo
