// Whether an incoming event may act: decided by the sender of the transported message (the wire
// sender, never a GUID inside the content) and the local state. Everything a stranger could
// forge into a control message, a call answer or company key material is decided here; a
// refused event is dropped by its caller and changes nothing.
#pragma once

#include <QString>

#include <optional>

namespace mervo {

class ChatMessage;

// The backend itself: no sender, the empty text or the system contact's GUID. The backend
// refuses to relay a message in another account's name, so no peer can appear as it.
bool isSystemSender(const std::optional<QString>& senderGuid);

// The account's company (the GUID of its company record) or the backend.
bool isCompanySender(const std::optional<QString>& senderGuid);

// A control event as a whole: chat, device, profile, account and configuration events from the
// own account; group changes from the group's owner or an administrator (a member may only
// remove itself, a user only join itself), and none for a group unknown here; a user's profile
// event only about itself and once it is a contact. Receipts are decided per message
// (receiptMayAct).
// Logs a refusal.
bool controlEventMayAct(const ChatMessage& control);

// A download or read receipt from the own account or a recipient of a message of mine; "sent"
// only from the own account or the backend, for a message of mine. Logs a refusal.
bool receiptMayAct(const ChatMessage& control, const ChatMessage& target);

// The part of a receipt's check that needs no message: "sent" only from the own account or the
// backend. Logs a refusal.
bool receiptSenderMayAct(const ChatMessage& control);

// Whether a receipt's sender is the own account, the backend, a contact or a chat partner: only
// such a receipt is kept for messages not stored yet (a stranger's would be retried for
// nothing).
bool receiptSenderIsKnown(const ChatMessage& control);

// A call's acceptance or refusal (a legacy call-control message): only in the chat of the current
// call, from its partner (a member, for a group) or from another device of mine. Logs a refusal.
bool callControlMayAct(const ChatMessage& message, const std::optional<QString>& callChatGuid);

// Company key material and company notices: only from the company or the backend. Logs a
// refusal.
bool companyMessageMayAct(const ChatMessage& message);

}  // namespace mervo
