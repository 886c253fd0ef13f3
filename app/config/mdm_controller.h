// The current company's policies (the MDM configuration), colour theme and logo, as the screens
// and managers ask for them. Answers come from the company configuration alone.
#pragma once

#include "functions/change_notifier.h"
#include "model/app_theme.h"
#include "model/company_info.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace mervo {

class MdmController : public ChangeNotifier {
 public:
  // A policy's current value as log text.
  using SettingGetter = std::function<QString(const MdmController&)>;

  static MdmController& instance();

  bool isInitialized() const { return _isInitialized; }
  const std::optional<QByteArray>& appLogo() const { return _appLogo; }
  const std::optional<AppTheme>& appTheme() const { return _appTheme; }
  const std::optional<MdmConfig>& mdmConfig() const { return _mdmConfig; }
  // The 39 policies in their order.
  const std::vector<std::pair<QString, SettingGetter>>& settings() const { return _settings; }

  // Replaces all three values and logs them; listeners are not notified (the caller announces
  // the change through the application state).
  void setCompanyConfig(std::optional<AppTheme> theme, std::optional<QByteArray> logo,
                        std::optional<MdmConfig> config);
  // Loads an account's stored company information (none for an account without one), so that
  // one account's policies never carry over to the next account, also offline.
  void loadStoredCompanyConfig(const CompanyInfo* companyInfo);

  std::optional<AllowedChatPartners> allowChatRequestsFrom() const;
  std::optional<AllowedChatPartners> allowGroupInvitationsFrom() const;
  bool allowVanishingMessagesOnly() const;
  bool disableBackup() const;
  bool disableBiometricAuth() const;
  bool disableCamera() const;
  bool disableExportChat() const;
  bool disableExternalChat() const;
  bool disableFeeds() const;
  bool disableGroupAvCalls() const;
  bool disableLocalRecoveryCode() const;
  bool disableLocation() const;
  bool disableMicrophone() const;
  bool disableOnlineStatus() const;
  bool disableOpenExternally() const;
  bool disableOutgoingGroupAvCalls() const;
  bool disableOutgoingPrivateAvCalls() const;
  bool disablePrivateAvCalls() const;
  bool disablePushNotificationPreview() const;
  bool disablePushNotifications() const;
  bool disableReadReceipts() const;
  bool disableSaveAttachments() const;
  bool disableSaveToCameraRoll() const;
  bool disableSendAttachments() const;
  bool disableSendVCard() const;
  bool disableServerRecoveryCode() const;
  bool disableShowName() const;
  bool disableThemeChange() const;
  bool disableTypingIndicators() const;
  bool hideChatPartnerAvatar() const;
  bool hideChatPartnerName() const;
  bool hidePushNotificationSender() const;
  bool prohibitCopyingMessages() const;
  bool prohibitForwardingMessages() const;
  bool prohibitSharingMessages() const;
  bool requireComplexPin() const;
  bool requirePinProtection() const;
  std::optional<qint64> screenLockTimeout() const;
  std::optional<qint64> vanishingMessageTtl() const;

  static void resetForTests();

 private:
  MdmController();
  void initialize();
  bool flag(std::optional<bool> MdmConfig::*field) const;

  std::optional<QByteArray> _appLogo;
  std::optional<AppTheme> _appTheme;
  std::optional<MdmConfig> _mdmConfig;
  bool _isInitialized = false;
  std::vector<std::pair<QString, SettingGetter>> _settings;
};

}  // namespace mervo
