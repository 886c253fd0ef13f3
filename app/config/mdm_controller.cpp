/*
 * Keeps one company's theme, logo and policies in memory and answers policy questions from them.
 * New values enter through setCompanyConfig, directly or by way of loadStoredCompanyConfig, and
 * replace the previous three together. The yes/no getters all go through flag, which reads a
 * missing policy as false, while the getters for chat partners and numbers hand a missing value on
 * to the caller. The constructor also builds a table that pairs each policy name with its getter,
 * and setCompanyConfig walks it to log the state just stored.
 */
#include "config/mdm_controller.h"

#include "functions/logger.h"

namespace mervo {
namespace {

// Shared by the methods below and, by address, by the ChangeNotifier base that the constructor
// sets up.
const Logger mdmControllerLogger(QStringLiteral("MdmController"));

// Returns the holder by reference because instance() fills it and resetForTests() empties it. As a
// function-local static it is built on first use, so it does not depend on the initialization
// order of other globals.
std::unique_ptr<MdmController>& mdmControllerHolder() {
  static std::unique_ptr<MdmController> instance;
  return instance;
}

QString mdmControllerBoolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A missing value becomes "null" in the log, so it can be told apart from each real enum value.
QString partnerText(const std::optional<AllowedChatPartners>& value) {
  return value ? enumLogText(*value) : QStringLiteral("null");
}

// Zero is a value and prints as "0"; only a missing number prints as "null".
QString numberText(const std::optional<qint64>& value) {
  return value ? QString::number(*value) : QStringLiteral("null");
}

}  // namespace

// Creates the controller on first use, and again on the first call after resetForTests(). A new
// controller holds no theme, logo or configuration, so until setCompanyConfig runs the yes/no
// policies answer false and the others are empty.
MdmController& MdmController::instance() {
  auto& instance = mdmControllerHolder();
  // The constructor is private, so std::make_unique could not call it; this member function can.
  if (!instance) instance.reset(new MdmController());
  return *instance;
}

MdmController::MdmController() : ChangeNotifier(&mdmControllerLogger) {
  // Each row takes the controller as an argument and calls the public getter when it is run, so
  // the table is built once and stays right for whatever configuration is stored later. The name
  // is separate text that the compiler does not check against the getter: a new policy needs its
  // own row here or it is left out of settings() and of the log. The rows run alphabetically by
  // name.
  _settings = {
      {QStringLiteral("allowChatRequestsFrom"),
       [](const MdmController& c) { return partnerText(c.allowChatRequestsFrom()); }},
      {QStringLiteral("allowGroupInvitationsFrom"),
       [](const MdmController& c) { return partnerText(c.allowGroupInvitationsFrom()); }},
      {QStringLiteral("allowVanishingMessagesOnly"),
       [](const MdmController& c) {
         return mdmControllerBoolText(c.allowVanishingMessagesOnly());
       }},
      {QStringLiteral("disableBackup"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableBackup()); }},
      {QStringLiteral("disableBiometricAuth"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableBiometricAuth()); }},
      {QStringLiteral("disableCamera"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableCamera()); }},
      {QStringLiteral("disableExportChat"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableExportChat()); }},
      {QStringLiteral("disableExternalChat"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableExternalChat()); }},
      {QStringLiteral("disableFeeds"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableFeeds()); }},
      {QStringLiteral("disableGroupAvCalls"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableGroupAvCalls()); }},
      {QStringLiteral("disableLocalRecoveryCode"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableLocalRecoveryCode()); }},
      {QStringLiteral("disableLocation"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableLocation()); }},
      {QStringLiteral("disableMicrophone"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableMicrophone()); }},
      {QStringLiteral("disableOnlineStatus"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableOnlineStatus()); }},
      {QStringLiteral("disableOpenExternally"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableOpenExternally()); }},
      {QStringLiteral("disableOutgoingGroupAvCalls"),
       [](const MdmController& c) {
         return mdmControllerBoolText(c.disableOutgoingGroupAvCalls());
       }},
      {QStringLiteral("disableOutgoingPrivateAvCalls"),
       [](const MdmController& c) {
         return mdmControllerBoolText(c.disableOutgoingPrivateAvCalls());
       }},
      {QStringLiteral("disablePrivateAvCalls"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disablePrivateAvCalls()); }},
      {QStringLiteral("disablePushNotificationPreview"),
       [](const MdmController& c) {
         return mdmControllerBoolText(c.disablePushNotificationPreview());
       }},
      {QStringLiteral("disablePushNotifications"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disablePushNotifications()); }},
      {QStringLiteral("disableReadReceipts"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableReadReceipts()); }},
      {QStringLiteral("disableSaveAttachments"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableSaveAttachments()); }},
      {QStringLiteral("disableSaveToCameraRoll"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableSaveToCameraRoll()); }},
      {QStringLiteral("disableSendAttachments"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableSendAttachments()); }},
      {QStringLiteral("disableSendVCard"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableSendVCard()); }},
      {QStringLiteral("disableServerRecoveryCode"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableServerRecoveryCode()); }},
      {QStringLiteral("disableShowName"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableShowName()); }},
      {QStringLiteral("disableThemeChange"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableThemeChange()); }},
      {QStringLiteral("disableTypingIndicators"),
       [](const MdmController& c) { return mdmControllerBoolText(c.disableTypingIndicators()); }},
      {QStringLiteral("hideChatPartnerAvatar"),
       [](const MdmController& c) { return mdmControllerBoolText(c.hideChatPartnerAvatar()); }},
      {QStringLiteral("hideChatPartnerName"),
       [](const MdmController& c) { return mdmControllerBoolText(c.hideChatPartnerName()); }},
      {QStringLiteral("hidePushNotificationSender"),
       [](const MdmController& c) {
         return mdmControllerBoolText(c.hidePushNotificationSender());
       }},
      {QStringLiteral("prohibitCopyingMessages"),
       [](const MdmController& c) { return mdmControllerBoolText(c.prohibitCopyingMessages()); }},
      {QStringLiteral("prohibitForwardingMessages"),
       [](const MdmController& c) {
         return mdmControllerBoolText(c.prohibitForwardingMessages());
       }},
      {QStringLiteral("prohibitSharingMessages"),
       [](const MdmController& c) { return mdmControllerBoolText(c.prohibitSharingMessages()); }},
      {QStringLiteral("requireComplexPin"),
       [](const MdmController& c) { return mdmControllerBoolText(c.requireComplexPin()); }},
      {QStringLiteral("requirePinProtection"),
       [](const MdmController& c) { return mdmControllerBoolText(c.requirePinProtection()); }},
      {QStringLiteral("screenLockTimeout"),
       [](const MdmController& c) { return numberText(c.screenLockTimeout()); }},
      {QStringLiteral("vanishingMessageTtl"),
       [](const MdmController& c) { return numberText(c.vanishingMessageTtl()); }},
  };
  initialize();
}

// Runs from the constructor, so isInitialized() is already true for a controller obtained through
// instance(). It says nothing about whether a company configuration has been stored.
void MdmController::initialize() {
  mdmControllerLogger.fine(QStringLiteral("initialize() called."));
  _isInitialized = true;
}

// An empty argument clears its value instead of keeping the old one. A caller that wants to change
// only the theme has to pass the current logo and configuration again.
void MdmController::setCompanyConfig(std::optional<AppTheme> theme, std::optional<QByteArray> logo,
                                     std::optional<MdmConfig> config) {
  // The members are assigned before anything is logged: the getters in the table read the members,
  // and the parameters are moved from after these lines.
  _appTheme = std::move(theme);
  _appLogo = std::move(logo);
  _mdmConfig = std::move(config);
  // The logo is logged only as present or absent, not as its bytes, while the theme is written out
  // as JSON.
  mdmControllerLogger.info(QStringLiteral("We now have: appLogo = ") +
                           mdmControllerBoolText(_appLogo.has_value()) +
                           QStringLiteral(", appTheme = ") +
                           (_appTheme ? toJsonText(_appTheme->toJson()) : QStringLiteral("null")) +
                           QStringLiteral(", "));
  // Logs the effective answers, not the raw fields. With a configuration that sets only
  // disableCamera to true, the log has "disableCamera: true", "disableBackup: false" and
  // "screenLockTimeout: null", so a yes/no policy that is unset looks the same as one set to
  // false.
  for (const auto& [name, getter] : _settings) {
    mdmControllerLogger.info(name + QStringLiteral(": ") + getter(*this));
  }
}

void MdmController::loadStoredCompanyConfig(const CompanyInfo* companyInfo) {
  if (!companyInfo) {
    // No stored information means clearing, not leaving things alone: a plain return here would
    // keep the values of the account used before.
    setCompanyConfig(std::nullopt, std::nullopt, std::nullopt);
    return;
  }
  setCompanyConfig(companyInfo->appTheme(), companyInfo->logo(), companyInfo->mdmConfig());
}

// Takes a pointer to a member of MdmConfig, so one function covers all yes/no policies and they
// share one rule for missing values.
bool MdmController::flag(std::optional<bool> MdmConfig::*field) const {
  // Two levels can be missing. For disableCamera the result is false without a configuration,
  // false when the configuration leaves the field empty, and otherwise the stored value.
  return _mdmConfig ? ((*_mdmConfig).*field).value_or(false) : false;
}

// Empty both when there is no configuration and when the configuration does not set this policy;
// the caller cannot tell the two apart and has to choose its own default.
std::optional<AllowedChatPartners> MdmController::allowChatRequestsFrom() const {
  return _mdmConfig ? _mdmConfig->allowChatRequestsFrom : std::nullopt;
}

std::optional<AllowedChatPartners> MdmController::allowGroupInvitationsFrom() const {
  return _mdmConfig ? _mdmConfig->allowGroupInvitationsFrom : std::nullopt;
}

// Passed on as stored, without a default or a range check. A stored zero reaches the caller as
// zero, not as a missing value.
std::optional<qint64> MdmController::screenLockTimeout() const {
  return _mdmConfig ? _mdmConfig->screenLockTimeout : std::nullopt;
}

// Independent of allowVanishingMessagesOnly: either policy can be set without the other, so a
// caller may get true there and no number here.
std::optional<qint64> MdmController::vanishingMessageTtl() const {
  return _mdmConfig ? _mdmConfig->vanishingMessageTtl : std::nullopt;
}

// From here on each getter only selects its field. Since flag turns a missing value into false, a
// policy takes effect only when the company sets it to true.
bool MdmController::allowVanishingMessagesOnly() const {
  return flag(&MdmConfig::allowVanishingMessagesOnly);
}
bool MdmController::disableBackup() const {
  return flag(&MdmConfig::disableBackup);
}
bool MdmController::disableBiometricAuth() const {
  return flag(&MdmConfig::disableBiometricAuth);
}
bool MdmController::disableCamera() const {
  return flag(&MdmConfig::disableCamera);
}
bool MdmController::disableExportChat() const {
  return flag(&MdmConfig::disableExportChat);
}
bool MdmController::disableExternalChat() const {
  return flag(&MdmConfig::disableExternalChat);
}
bool MdmController::disableFeeds() const {
  return flag(&MdmConfig::disableFeeds);
}
bool MdmController::disableGroupAvCalls() const {
  return flag(&MdmConfig::disableGroupAvCalls);
}
bool MdmController::disableLocalRecoveryCode() const {
  return flag(&MdmConfig::disableLocalRecoveryCode);
}
bool MdmController::disableLocation() const {
  return flag(&MdmConfig::disableLocation);
}
bool MdmController::disableMicrophone() const {
  return flag(&MdmConfig::disableMicrophone);
}
bool MdmController::disableOnlineStatus() const {
  return flag(&MdmConfig::disableOnlineStatus);
}
bool MdmController::disableOpenExternally() const {
  return flag(&MdmConfig::disableOpenExternally);
}
// Reads its own field alone. If only disableGroupAvCalls is true, this still answers false, so the
// wider policy does not show up here. The same holds for disableOutgoingPrivateAvCalls and
// disablePrivateAvCalls.
bool MdmController::disableOutgoingGroupAvCalls() const {
  return flag(&MdmConfig::disableOutgoingGroupAvCalls);
}
bool MdmController::disableOutgoingPrivateAvCalls() const {
  return flag(&MdmConfig::disableOutgoingPrivateAvCalls);
}
bool MdmController::disablePrivateAvCalls() const {
  return flag(&MdmConfig::disablePrivateAvCalls);
}
// Separate from disablePushNotifications and hidePushNotificationSender: none of the three implies
// another.
bool MdmController::disablePushNotificationPreview() const {
  return flag(&MdmConfig::disablePushNotificationPreview);
}
bool MdmController::disablePushNotifications() const {
  return flag(&MdmConfig::disablePushNotifications);
}
bool MdmController::disableReadReceipts() const {
  return flag(&MdmConfig::disableReadReceipts);
}
bool MdmController::disableSaveAttachments() const {
  return flag(&MdmConfig::disableSaveAttachments);
}
bool MdmController::disableSaveToCameraRoll() const {
  return flag(&MdmConfig::disableSaveToCameraRoll);
}
bool MdmController::disableSendAttachments() const {
  return flag(&MdmConfig::disableSendAttachments);
}
bool MdmController::disableSendVCard() const {
  return flag(&MdmConfig::disableSendVCard);
}
// Does not cover the local recovery code, which has its own field and getter.
bool MdmController::disableServerRecoveryCode() const {
  return flag(&MdmConfig::disableServerRecoveryCode);
}
bool MdmController::disableShowName() const {
  return flag(&MdmConfig::disableShowName);
}
// Only reports the policy. appTheme() returns the stored theme whatever the answer here is.
bool MdmController::disableThemeChange() const {
  return flag(&MdmConfig::disableThemeChange);
}
bool MdmController::disableTypingIndicators() const {
  return flag(&MdmConfig::disableTypingIndicators);
}
bool MdmController::hideChatPartnerAvatar() const {
  return flag(&MdmConfig::hideChatPartnerAvatar);
}
bool MdmController::hideChatPartnerName() const {
  return flag(&MdmConfig::hideChatPartnerName);
}
bool MdmController::hidePushNotificationSender() const {
  return flag(&MdmConfig::hidePushNotificationSender);
}
bool MdmController::prohibitCopyingMessages() const {
  return flag(&MdmConfig::prohibitCopyingMessages);
}
bool MdmController::prohibitForwardingMessages() const {
  return flag(&MdmConfig::prohibitForwardingMessages);
}
bool MdmController::prohibitSharingMessages() const {
  return flag(&MdmConfig::prohibitSharingMessages);
}
// Does not imply requirePinProtection: with only this field set, that getter still answers false.
bool MdmController::requireComplexPin() const {
  return flag(&MdmConfig::requireComplexPin);
}
bool MdmController::requirePinProtection() const {
  return flag(&MdmConfig::requirePinProtection);
}

// Destroys the controller together with its configuration, so a reference kept from an earlier
// instance() call must not be used afterwards. The next instance() call builds an empty one.
void MdmController::resetForTests() {
  mdmControllerHolder().reset();
}

}  // namespace mervo
