// The rows of the privacy builders and of the privacy page without a window: what each switch
// shows, whether it may be changed, and what a toggle stores.
#pragma once

#include "model/company_info.h"
#include "platform/biometrics.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace mervo {

class Chat;

enum class PrivacyRowKind {
  showDisplayName,
  showOnlineStatus,
  showTypingIndicators,
  sendReadReceipts,
  showAvatar,
  showName,
};

struct PrivacySwitchRow {
  PrivacyRowKind kind;
  QString label;
  bool value = false;
  bool enabled = true;
};

struct PartnerChoiceRow {
  AllowedChatPartners value;
  QString label;
  bool checked = false;
};

class PrivacyRows {
 public:
  // Sends the online status to the backend without waiting; tests replace it.
  using OnlineSender = std::function<void(bool)>;
  static void setOnlineSenderForTests(OnlineSender sender);

  // privacyWidget's rows for the chat (none: the global values).
  static std::vector<PrivacySwitchRow> privacyRows(const Chat* chat, bool isGroup,
                                                   bool businessTenant);
  // chatPartnerPrivacyWidget's two rows.
  static std::vector<PrivacySwitchRow> chatPartnerRows(const Chat* chat);
  // Stores what toggling the row stores (and sends the online status where it is defined to);
  // the caller then calls its onChanged.
  static void toggle(PrivacyRowKind kind, const Chat* chat);

  // The chat-request card (three rows) and the group-invitation card (four rows).
  static std::vector<PartnerChoiceRow> chatRequestRows();
  static std::vector<PartnerChoiceRow> groupInvitationRows();

  // The label of the biometric row for the kinds the device reports; empty: no row.
  static QString biometricLabel(const QList<BiometricKind>& kinds);
  // On only with a passcode and biometric unlock enabled.
  static bool biometricSwitchOn();
  static bool biometricSwitchEnabled();
};

}  // namespace mervo
