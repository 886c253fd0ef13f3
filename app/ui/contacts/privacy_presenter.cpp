/*
 * Turns stored privacy settings into plain row values and a tap on a row back into stored
 * settings, without touching a widget. The rows are snapshots: after toggle() the caller has to
 * ask for them again to see the result. Where a group has its own setting, that value replaces the
 * user's and locks the row. Online status and typing indicators depend on each other, so toggling
 * one can also store the other and send the online status.
 */
#include "ui/contacts/privacy_presenter.h"

#include "api/user_status_service.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/group.h"

namespace mervo {
namespace {

// A function-local static is created on first use, so it does not depend on the initialisation
// order of other files. While it is empty, the real service is called.
PrivacyRows::OnlineSender& onlineSender() {
  static PrivacyRows::OnlineSender sender;
  return sender;
}

// Starts the request and returns. The stored setting does not wait for the outcome.
void sendShowOnline(bool show) {
  if (onlineSender()) {
    onlineSender()(show);
    return;
  }
  runDetached(UserStatusService::setShowOnline(show), QStringLiteral("setShowOnline"));
}

// Null for no chat, for a chat that is not a group and for a group without settings. Otherwise the
// pointer leads into the group itself and must not be kept longer than the group.
const GroupSettings* groupSettingsOf(const Chat* chat) {
  const auto* group = dynamic_cast<const Group*>(chat);
  if (!group || !group->groupSettings) return nullptr;
  return &*group->groupSettings;
}

PrivacySettingsManager& privacySettings() {
  return PrivacySettingsManager::instance();
}

}  // namespace

void PrivacyRows::setOnlineSenderForTests(OnlineSender sender) {
  onlineSender() = std::move(sender);
}

// The global card has four rows, or three for a business tenant, which gets no online status. A
// single chat has three and a group two, as typing indicators are left out there.
std::vector<PrivacySwitchRow> PrivacyRows::privacyRows(const Chat* chat, bool isGroup,
                                                       bool businessTenant) {
  const auto s = l10n::S::current();
  PrivacySettingsManager& settings = privacySettings();
  bool readReceipts = settings.getShouldSendReadReceiptForChat(chat);
  bool readReceiptsLocked = false;
  if (isGroup) {
    const GroupSettings* group = groupSettingsOf(chat);
    // The setting is optional, and being set at all is what locks the row. Set to true shows off
    // and locked, set to false shows on and locked, unset leaves the user's own choice open.
    if (group && group->disableReadReceipts) {
      readReceipts = !*group->disableReadReceipts;
      readReceiptsLocked = true;
    }
  }
  std::vector<PrivacySwitchRow> rows;
  rows.push_back({PrivacyRowKind::showDisplayName, s->showDisplayName(),
                  settings.getShouldShowDisplayNameForChat(chat), true});
  if (!chat && !businessTenant) {
    rows.push_back({PrivacyRowKind::showOnlineStatus, s->showOnlineStatus(),
                    settings.getShouldShowOnlineStatusForChat(nullptr), true});
  }
  if (!isGroup) {
    rows.push_back({PrivacyRowKind::showTypingIndicators, s->showTypingIndicators(),
                    settings.getShouldShowTypingIndicatorsForChat(chat), true});
  }
  rows.push_back(
      {PrivacyRowKind::sendReadReceipts, s->sendReadReceipts(), readReceipts, !readReceiptsLocked});
  return rows;
}

std::vector<PrivacySwitchRow> PrivacyRows::chatPartnerRows(const Chat* chat) {
  const auto s = l10n::S::current();
  PrivacySettingsManager& settings = privacySettings();
  // Held as hide flags to match the group's settings, and negated again when the rows are made. A
  // group with hideAvatars true gives an avatar row that is off and locked.
  bool hideAvatar = !settings.getShowAvatarInChat(chat);
  bool hideName = !settings.getShowAuthorNameInChat(chat);
  bool avatarLocked = false;
  bool nameLocked = false;
  if (const GroupSettings* group = groupSettingsOf(chat)) {
    if (group->hideAvatars) {
      hideAvatar = *group->hideAvatars;
      avatarLocked = true;
    }
    if (group->hideNames) {
      hideName = *group->hideNames;
      nameLocked = true;
    }
  }
  return {{PrivacyRowKind::showAvatar, s->showAvatarInChat(), !hideAvatar, !avatarLocked},
          {PrivacyRowKind::showName, s->showNameInChat(), !hideName, !nameLocked}};
}

// Does not check for a group's lock, so a row that is not enabled must not get here.
void PrivacyRows::toggle(PrivacyRowKind kind, const Chat* chat) {
  PrivacySettingsManager& settings = privacySettings();
  switch (kind) {
    case PrivacyRowKind::showDisplayName:
      settings.toggleShouldShowDisplayNameForChat(chat);
      break;
    case PrivacyRowKind::showOnlineStatus: {
      settings.toggleShouldShowOnlineStatusForChat(chat);
      // Read back after the toggle, so typing indicators and the backend receive the value that
      // was really stored. Both settings end up on or both off.
      const bool show = settings.getShouldShowOnlineStatusForChat(chat);
      settings.setShouldShowTypingIndicatorsForChat(show);
      sendShowOnline(show);
      break;
    }
    case PrivacyRowKind::showTypingIndicators:
      settings.toggleShouldShowTypingIndicatorsForChat(chat);
      // Only turning typing on affects the online status. From both off, one tap turns both on and
      // sends true; the next turns typing off, leaves the online status on and sends nothing.
      if (settings.getShouldShowTypingIndicatorsForChat(chat)) {
        settings.setShouldShowOnlineStatusForChat(true);
        sendShowOnline(true);
      }
      break;
    case PrivacyRowKind::sendReadReceipts:
      settings.toggleShouldSendReadReceiptsForChat(chat);
      break;
    case PrivacyRowKind::showAvatar:
      settings.toggleShowAvatarInChat(chat);
      break;
    case PrivacyRowKind::showName:
      settings.toggleShowAuthorNameInChat(chat);
      break;
  }
}

std::vector<PartnerChoiceRow> PrivacyRows::chatRequestRows() {
  const auto s = l10n::S::current();
  const AllowedChatPartners stored = privacySettings().getAllowedChatPartners();
  std::vector<PartnerChoiceRow> rows{
      {AllowedChatPartners::everybody, s->allowedChatPartnersEverybody()},
      {AllowedChatPartners::onlyContacts, s->allowedChatPartnersContacts()},
      {AllowedChatPartners::onlyVerifiedContacts, s->allowedChatPartnersVerified()}};
  // Of these three values at most one matches. A stored onlyContactsWithMessagesExchanged, which
  // only the invitation card offers, leaves each row unchecked.
  for (auto& row : rows) row.checked = row.value == stored;
  return rows;
}

std::vector<PartnerChoiceRow> PrivacyRows::groupInvitationRows() {
  const auto s = l10n::S::current();
  const AllowedChatPartners stored = privacySettings().getAllowedGroupInvitationSenders();
  std::vector<PartnerChoiceRow> rows{
      {AllowedChatPartners::everybody, s->allowedChatPartnersEverybody()},
      {AllowedChatPartners::onlyContacts, s->allowedChatPartnersContacts()},
      {AllowedChatPartners::onlyContactsWithMessagesExchanged,
       s->allowedChatPartnersMessageExchanged()},
      {AllowedChatPartners::onlyVerifiedContacts, s->allowedChatPartnersVerified()}};
  for (auto& row : rows) row.checked = row.value == stored;
  return rows;
}

// The order is the precedence: a device that reports strong and fingerprint gets the fingerprint
// label.
QString PrivacyRows::biometricLabel(const QList<BiometricKind>& kinds) {
  const auto s = l10n::S::current();
  if (kinds.contains(BiometricKind::face)) return s->authFace();
  if (kinds.contains(BiometricKind::fingerprint)) return s->authFingerprint();
  if (kinds.contains(BiometricKind::weak)) return s->authWeak();
  if (kinds.contains(BiometricKind::strong)) return s->authStrong();
  return {};
}

// Without a passcode the switch shows off and is locked, while the stored biometrics value stays
// as it is.
bool PrivacyRows::biometricSwitchOn() {
  return privacySettings().getHasPasscode() && privacySettings().isBiometricsEnabled();
}

bool PrivacyRows::biometricSwitchEnabled() {
  return privacySettings().getHasPasscode();
}

}  // namespace mervo
