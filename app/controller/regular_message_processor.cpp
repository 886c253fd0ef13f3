/*
 * Takes one incoming regular message from acceptance to storage, download and notification.
 * processNewRegularMessage drives the sequence: it filters by acceptance rules and bounds, lets
 * the control, internal and action handlers consume their own kinds, then finds or creates the
 * chat, updates the sender's contact, saves the message, and finally queues attachments and rings
 * or notifies. A handler that returns true ends the sequence, so their order decides what can
 * reach a chat. Subsystems are reached through ports that may be null, and each use tests for
 * that. State lives in the shared message and chat objects, which are changed before they are
 * saved.
 */
#include "controller/regular_message_processor.h"

#include "controller/control_event_policy.h"
#include "controller/engine_ports.h"
#include "controller/message_bounds.h"
#include "controller/message_manager.h"
#include "controller/processor_ports.h"
#include "functions/async.h"
#include "functions/enum_names.h"
#include "functions/guid_functions.h"
#include "functions/json.h"
#include "functions/logger.h"
#include "middleware/providers/list_model_services.h"
#include "model/account.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_list_rep.h"
#include "model/chat_message.h"
#include "model/chat_message_data.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/identity_services.h"
#include "model/message_recipient.h"
#include "model/model_services.h"
#include "model/private_chat.h"
#include "model/secure_control_message.h"
#include "state/application_state.h"

namespace mervo {
namespace {

const Logger regularMessageProcessorLogger(QStringLiteral("RegularMessageProcessor"));
const Logger baseLogger(QStringLiteral("MessageManagerBase"));

constexpr int kResponseStatusNotFound = 404;  // RESPONSE_STATUS_NOT_FOUND
// Shared by call invites and call control messages: older ones no longer ring or stop anything.
constexpr qint64 kCallWindowSeconds = 30;

// Gives unspecified for a non-regular message or one without data, so callers can compare kinds
// without testing chatMessageData first.
MessageContentType contentTypeOf(const ChatMessage& message) {
  if (message.type != ChatMessageType::regularMessage || !message.chatMessageData) {
    return MessageContentType::unspecified;
  }
  return message.chatMessageData->contentType;
}

std::shared_ptr<Chat> regularMessageProcessorCachedChat(const QString& guid) {
  ChatControllerSource* chats = ChatControllerSource::instance();
  return chats ? chats->chatWithGuid(guid) : nullptr;
}

// Without a contacts port nobody counts as a system contact.
bool isSystemContact(const QString& guid) {
  const auto& contacts = processorPorts().contacts;
  return contacts && contacts->isSystemContact(guid);
}

// Null counts as refused, so a false result also tells the caller that the pointer may be
// dereferenced for its GUID or trust status.
bool refusedContact(const std::shared_ptr<Contact>& contact) {
  return !contact || contact->blocked() || contact->deleted();
}

// Rows 10 to 18 of the policy: who may open a new chat or invite into a group.
bool acceptedByPartnerPolicy(const ChatMessage& message, bool withInvitation) {
  const auto& settings = processorPorts().settings;
  AllowedChatPartners policy = AllowedChatPartners::everybody;
  if (settings) {
    policy =
        withInvitation ? settings->allowGroupInvitationSenders() : settings->allowedChatPartners();
  }
  const QString name = enumName(policy);
  const QString allowed = QStringLiteral("shouldAcceptMessage: Message is allowed, as acp = ");
  const QString refused = QStringLiteral("shouldAcceptMessage: Message is NOT allowed, as acp = ");
  // Returns before the contact lookup, so the everybody case in the switch below is never reached
  // and only completes the enum. Without a settings port the policy stays at everybody.
  if (policy == AllowedChatPartners::everybody) {
    baseLogger.info(allowed + name);
    return true;
  }
  // Needs a sender GUID; shouldAcceptMessage has turned away messages without one before it calls
  // here. Only the memory map is asked, not the database, so a contact missing from the map is
  // treated like an unknown sender.
  const std::shared_ptr<Contact> contact = services::contactFromMemoryMap(*message.senderGuid);
  switch (policy) {
    case AllowedChatPartners::onlyContacts:
      if (!refusedContact(contact)) {
        baseLogger.info(allowed + name + QStringLiteral(", contact = =") + contact->guid());
        return true;
      }
      baseLogger.info(refused + name + QStringLiteral(", contact == null"));
      return false;
    case AllowedChatPartners::onlyContactsWithMessagesExchanged:
      if (!withInvitation) return true;
      // Both branches refuse the invitation; they differ only in the reason that is logged.
      if (refusedContact(contact)) {
        baseLogger.info(refused + name + QStringLiteral(", contact == null"));
      } else {
        baseLogger.info(refused + name + QStringLiteral(", trust status = ") +
                        enumName(contact->trustStatus()));
      }
      return false;
    case AllowedChatPartners::onlyVerifiedContacts:
      if (refusedContact(contact)) {
        baseLogger.info(refused + name + QStringLiteral(", contact == null"));
        return false;
      }
      // Being a known contact is not enough here: any trust status other than verified is refused.
      if (contact->trustStatus() == TrustStatus::verified) {
        baseLogger.info(allowed + name + QStringLiteral(", contact = =") + contact->guid());
        return true;
      }
      baseLogger.info(refused + name + QStringLiteral(", trust status = ") +
                      enumName(contact->trustStatus()));
      return false;
    case AllowedChatPartners::everybody:
      break;
  }
  return true;
}

// Kinds no user's chat holds: feeds are switched off (nothing fetches or stores them), and a
// company notice counts only from the company, which sends it as an internal message that is
// never stored.
std::optional<QString> kindNotForAChat(const ChatMessage& message) {
  switch (contentTypeOf(message)) {
    case MessageContentType::rss:
      return QStringLiteral("a feed item");
    case MessageContentType::companyEncryptionInfo:
    case MessageContentType::companyRequestConfirmEmail:
    case MessageContentType::companyRequestConfirmPhone:
      if (isCompanySender(message.senderGuid)) return std::nullopt;
      return QStringLiteral("a company notice from ") +
             message.senderGuid.value_or(QStringLiteral("null"));
    default:
      return std::nullopt;
  }
}

// Merges the recipients of a coupling record into the message by GUID. With A and B known and B
// and C incoming, A stays as it is, B takes the incoming dates and C is appended, giving A, B, C.
void mergeCouplingRecipients(ChatMessage& message, const DeviceCouplingMessage& record) {
  if (!record.recipients) return;
  if (!message.messageRecipients) message.messageRecipients.emplace();
  for (const Json& json : *record.recipients) {
    std::shared_ptr<MessageRecipient> incoming = MessageRecipient::fromJson(json);
    // An entry that yields no recipient is skipped, and the rest of the record is still merged.
    if (!incoming) continue;
    bool merged = false;
    for (const auto& known : *message.messageRecipients) {
      if (known->guid() != incoming->guid()) continue;
      // The record's dates replace the known ones without comparing them, so the coupling record
      // wins even where the message already had a date.
      known->downloadDate = incoming->downloadDate;
      known->readDate = incoming->readDate;
      merged = true;
      break;
    }
    // Appending to the list that is being searched means a GUID repeated within the record finds
    // its first entry and does not create a second one.
    if (!merged) message.messageRecipients->push_back(std::move(incoming));
  }
}

// Step 5 and 6: what the message tells about its sender.
QCoro::Task<> updateSenderContact(std::shared_ptr<ChatMessage> message, std::shared_ptr<Chat> chat,
                                  bool withCoupling) {
  std::shared_ptr<Contact> contact;
  std::optional<QString> senderGuid;
  const auto privateChat = std::dynamic_pointer_cast<PrivateChat>(chat);
  const bool isPrivate = privateChat && chat->type == ChatType::private_;
  // In a private chat the partner is identified by the chat's GUID, whoever sent the message;
  // elsewhere only the message's sender can name the contact. Memory is asked before the database,
  // and the contact attached to the chat is the last resort, except for system contacts.
  if (isPrivate) {
    senderGuid = chat->guid();
    contact = services::contactFromMemoryMap(chat->guid());
    if (!contact) contact = co_await services::getContactFromDb(chat->guid());
    if (!contact && !isSystemContact(chat->guid())) contact = privateChat->contact();
  } else {
    senderGuid = message->senderGuid;
    if (senderGuid) {
      contact = services::contactFromMemoryMap(*senderGuid);
      if (!contact) contact = co_await services::getContactFromDb(*senderGuid);
    }
  }
  // Own messages and coupled ones say nothing new about the partner, so they neither trigger a
  // server request nor move the last-online time.
  if (message->isFromMe() || withCoupling) co_return;
  // The server is asked only when the local lookups found nothing. If it finds nothing either, the
  // contact stays unset and the function ends without an update; the message itself is still
  // processed.
  if (!contact && senderGuid) {
    regularMessageProcessorLogger.fine(
        QStringLiteral("processNewRegularMessage: Request user info from server for ") +
        *senderGuid + QStringLiteral("}"));
    if (const auto& engineContacts = enginePorts().contacts) {
      const QString guid = *senderGuid;
      const ContactSearchResult found = co_await engineContacts->findContactOnServer(guid);
      contact = foundContact(found, guid);
    }
  }
  if (!contact || contact->guid().isEmpty()) co_return;
  // A contact without a last-online time starts from 1 January 2020. A message sent in June 2019
  // therefore leaves it unset, while one sent in May 2024 sets it.
  const DateTime lastOnline = contact->lastOnline().value_or(DateTime::local(2020, 1, 1));
  bool changed = false;
  // Only a strictly later send date counts, so an old message that arrives late can't move the
  // last-online time backwards.
  if (message->sendDate && *message->sendDate > lastOnline) {
    regularMessageProcessorLogger.fine(
        QStringLiteral("processNewRegularMessage: Set sender contact lastOnline ") +
        lastOnline.toIso8601String() + QStringLiteral(" => ") +
        message->sendDate->toIso8601String() + QStringLiteral("}"));
    contact->setLastOnline(message->sendDate);
    changed = true;
  }
  // In a group the message key is the group key: it must never become a contact's secret.
  if (const auto& contacts = processorPorts().contacts) {
    contacts->collectContactForUpdate(contact, message, changed, isPrivate);
  }
}

}  // namespace

// The order of the checks matters: a missing sender is refused before anything else reads it, own
// messages pass without any policy, and the partner policy is asked last, only for chats that
// don't exist yet. Changes to that policy therefore don't cut off a chat already in the map.
bool shouldAcceptMessage(const ChatMessage& message,
                         const std::optional<GroupInvitation>& invitation) {
  if (!message.senderGuid) return false;
  if (message.isFromMe()) return true;
  const MessageContentType type = contentTypeOf(message);
  // Company notices pass the partner policy only when they come from the company itself.
  if ((type == MessageContentType::companyEncryptionInfo ||
       type == MessageContentType::companyRequestConfirmEmail ||
       type == MessageContentType::companyRequestConfirmPhone) &&
      isCompanySender(message.senderGuid)) {
    return true;
  }
  if (isSystemContact(message.chatGuid)) return true;
  const auto& settings = processorPorts().settings;
  const bool isCall = type == MessageContentType::legacyAvCallInvite;
  if (const std::shared_ptr<Chat> chat = regularMessageProcessorCachedChat(message.chatGuid)) {
    const bool groupCalls = settings ? settings->enableGroupCalls() : true;
    const bool privateCalls = settings ? settings->enablePrivateCalls() : true;
    // Group calls are tested first: with private calls off and group calls on, an invite in a
    // group is still accepted while one in a private chat is refused. Messages that are not calls
    // pass for any known chat.
    if (isCall && chat->type == ChatType::group && groupCalls) return true;
    if (isCall && !privateCalls) return false;
    return true;
  }
  // Neither a call nor a call control message may open a chat, so both are refused when the chat
  // is unknown, whatever the partner policy says.
  if (isCall || type == MessageContentType::legacyControlMessage) return false;
  // Such an invitation skips the partner policy, but only when all three conditions hold: company
  // verified, a restricted or managed group, and a business tenant here. If one fails, the
  // ordinary invitation setting decides.
  if (invitation && invitation->companyVerified &&
      (invitation->groupType == GroupType::restricted ||
       invitation->groupType == GroupType::managed) &&
      services::isBusinessTenant()) {
    return true;
  }
  return acceptedByPartnerPolicy(message, invitation.has_value());
}

// Returns true when the message needs no more work, which includes messages that were dropped on
// purpose as well as stored ones. False means that no chat could be found or created for it, so
// nothing was saved.
QCoro::Task<bool> RegularMessageProcessor::processNewRegularMessage(
    std::shared_ptr<ChatMessage> message, bool shouldNotify,
    std::optional<DeviceCouplingMessage> couplingMessage) {
  const bool withCoupling = couplingMessage.has_value();
  // Coupled messages skip the acceptance rules, since they carry over history and are not a new
  // contact attempt; the bounds check below still applies to them.
  if (!withCoupling && !shouldAcceptMessage(*message)) {
    regularMessageProcessorLogger.warning(
        QStringLiteral("processNewRegularMessage: shouldAcceptMessage = false, dropping: ") +
        message->guid());
    co_return true;
  }
  if (const std::optional<QString> beyond = messageBeyondBounds(*message)) {
    regularMessageProcessorLogger.warning(QStringLiteral("processNewRegularMessage: refused ") +
                                          *beyond + QStringLiteral(", dropping: ") +
                                          message->guid());
    co_return true;
  }
  // These three handlers run before any chat is looked up, so a call control, internal or action
  // message can't create a chat here or be saved as an ordinary message.
  const bool legacyControl = co_await processLegacyControlMessage(message);
  if (legacyControl) co_return true;
  const bool privateInternal = co_await processPrivateInternalMessage(message);
  if (privateInternal) co_return true;
  const bool action = co_await processActionMessage(message);
  if (action) co_return true;
  if (const std::optional<QString> kind = kindNotForAChat(*message)) {
    regularMessageProcessorLogger.warning(QStringLiteral("processNewRegularMessage: refused ") +
                                          *kind + QStringLiteral(", dropping: ") + message->guid());
    co_return true;
  }

  std::shared_ptr<Chat> chat = regularMessageProcessorCachedChat(message->chatGuid);
  bool isNew = false;
  if (!chat) {
    const auto& chats = processorPorts().chats;
    if (isSystemContact(message->chatGuid)) {
      if (chats) chat = chats->createSystemChat(message->chatGuid);
    } else if (guidType(message->chatGuid) == GuidType::account) {
      NewPrivateChat created;
      if (chats) {
        const QString partner = message->chatGuid;
        created = co_await chats->addNewPrivateChatForIncomingMessage(partner, withCoupling);
      }
      // Not found is final: the partner doesn't exist, so the message is dropped with true. Any
      // other result without a chat gives false, including the default status 0 that remains when
      // there is no chats port.
      if (created.responseStatus == kResponseStatusNotFound) {
        regularMessageProcessorLogger.warning(QStringLiteral("processNewRegularMessage: Contact ") +
                                              message->chatGuid +
                                              QStringLiteral(" not found on server"));
        co_return true;
      }
      if (!created.chat) {
        regularMessageProcessorLogger.warning(
            QStringLiteral("processNewRegularMessage: Can't add new message (actually new PRIVATE "
                           "CHAT, because, responseStatus = ") +
            QString::number(created.responseStatus));
        co_return false;
      }
      chat = created.chat;
    }
    isNew = chat != nullptr;
  }
  // Reached with null for an unknown chat that is neither a system contact nor an account, such as
  // a group: this function doesn't create groups from a regular message.
  if (!chat) {
    regularMessageProcessorLogger.warning(
        QStringLiteral("processNewRegularMessage: chat = null, will not add message"));
    co_return false;
  }
  regularMessageProcessorLogger.fine(QStringLiteral("processNewRegularMessage: Message ") +
                                     message->guid() + QStringLiteral(" accepted for chat ") +
                                     chat->guid());
  const bool fromMe = message->isFromMe();
  // Writing into a chat confirms it. The flag matters further down, because unconfirmed chats get
  // no notification.
  if (fromMe) chat->confirmed = true;

  co_await updateSenderContact(message, chat, withCoupling);

  // The default for a message received directly; a coupling record replaces it just below, so this
  // line has to come first.
  message->downloadDate = DateTime::nowUtc();
  if (couplingMessage) {
    message->sendDate = couplingMessage->sendDate;
    message->downloadDate = couplingMessage->downloadDate;
    // A coupled message without a read date takes its download date instead, so that carried-over
    // history doesn't show up as unread.
    message->readDate =
        couplingMessage->readDate ? couplingMessage->readDate : couplingMessage->downloadDate;
    mergeCouplingRecipients(*message, *couplingMessage);
    chat->confirmed = true;
  }
  // The chat follows the newest key, but a message without one must not erase the key the chat
  // already has.
  if (message->key) chat->key = message->key;
  chat->isArchived = false;
  if (isNew) {
    regularMessageProcessorLogger.info(QStringLiteral("processNewRegularMessage: saving new chat"));
    // A new chat is handed over for saving before its first message, with the confirmation, key
    // and archive state set above already in place.
    if (ChatControllerSource* chats = ChatControllerSource::instance()) chats->saveChat(chat, true);
  }
  // The returned message replaces the local one, so saving, attachments and notification below all
  // work on the version with checked recipients.
  if (fromMe && chat->type == ChatType::group) message = verifyGroupRecipients(message, chat);
  co_await MessageManager::instance().saveMessageForChat(message, chat, true);

  const auto& attachments = processorPorts().attachments;
  if (const std::shared_ptr<Attachment> attachment = message->attachment()) {
    const std::optional<QByteArray> preview = message->contentPreview();
    regularMessageProcessorLogger.fine(
        QStringLiteral("processNewRegularMessage: Attachment ") + attachment->guid() +
        QStringLiteral(" has preview with size ") + QString::number(preview ? preview->size() : 0));
    // File data is prepared and awaited before the message is queued, so the download below starts
    // from an initialised attachment.
    if (attachments) co_await attachments->initFileDataForMessageAttachment(message);
  }
  if (attachments) {
    if (withCoupling) {
      attachments->addCouplingMessagesToDownload(message);
    } else {
      attachments->addMessagesToDownload(message);
    }
  }
  // Must run before the notification test: a call invite rings, or is let lapse, instead of
  // producing an ordinary message notification.
  const bool isCall = processVoipCallMessage(message, shouldNotify);
  regularMessageProcessorLogger.fine(
      QStringLiteral("processNewRegularMessage: voipNot = %1, shouldNotify = %2")
          .arg(isCall ? QStringLiteral("true") : QStringLiteral("false"),
               shouldNotify ? QStringLiteral("true") : QStringLiteral("false")));
  if (shouldNotify && !isCall && !fromMe && chat->confirmed) {
    if (const auto& notifications = processorPorts().notifications) {
      co_await notifications->notifyRegularMessage(message, chat);
    }
  }
  co_return true;
}

// The result tells whether the message is a call invite, not whether it rang. An expired or silent
// invite also gives true, which keeps the caller from showing it as a normal message.
bool RegularMessageProcessor::processVoipCallMessage(std::shared_ptr<ChatMessage> message,
                                                     bool shouldNotify) {
  if (contentTypeOf(*message) != MessageContentType::legacyAvCallInvite) return false;
  if (!shouldNotify) return true;
  const DateTime now = DateTime::nowUtc();
  const DateTime sendDate = message->sendDate.value_or(now);
  regularMessageProcessorLogger.fine(QStringLiteral("processVoipCallMessage: Call - sendDate = ") +
                                     sendDate.toIso8601String());
  // At 12:00:30 the limit is 12:00:00, so an invite sent at 12:00:01 rings and one sent at exactly
  // 12:00:00 doesn't. A missing send date counts as now and rings.
  if (sendDate > now.addSeconds(-kCallWindowSeconds)) {
    if (const auto& calls = processorPorts().calls) {
      // Runs detached, so message processing doesn't wait for the call handling to finish. The
      // task is given the shared message, not a reference to a local.
      runDetached(calls->voipCallReceived(message), QStringLiteral("voipCallReceived"));
    }
  }
  return true;
}

// Reactions, edits and deletions go to the message manager, and true stops the caller from saving
// them as messages of their own.
QCoro::Task<bool> RegularMessageProcessor::processActionMessage(
    std::shared_ptr<ChatMessage> message) {
  switch (contentTypeOf(*message)) {
    case MessageContentType::tapBack:
      co_await MessageManager::instance().addTapBack(message);
      co_return true;
    case MessageContentType::editMessage:
    case MessageContentType::deleteMessage:
      co_await MessageManager::instance().addEditHistory(message);
      co_return true;
    default:
      co_return false;
  }
}

// Consumes each message whose GUID is of the internal kind, even when it has no sender, may not
// act or finds no company port. Only other GUID kinds return false and go on towards a chat.
QCoro::Task<bool> RegularMessageProcessor::processPrivateInternalMessage(
    std::shared_ptr<ChatMessage> message) {
  if (guidType(message->guid()) != GuidType::privateInternalMessage) co_return false;
  regularMessageProcessorLogger.fine(
      QStringLiteral("processPrivateInternalMessage: senderGuid = ") +
      message->senderGuid.value_or(QStringLiteral("null")));
  if (!message->senderGuid) {
    regularMessageProcessorLogger.warning(
        QStringLiteral("processPrivateInternalMessage: No sender guid!"));
    co_return true;
  }
  const MessageContentType type = contentTypeOf(*message);
  regularMessageProcessorLogger.fine(QStringLiteral("processPrivateInternalMessage: ") +
                                     enumName(type));
  // The sender chose the GUID's kind: it makes no company message.
  if (!companyMessageMayAct(*message)) co_return true;
  const auto& company = processorPorts().company;
  if (!company) co_return true;
  if (type == MessageContentType::companyEncryptionInfo) {
    if (message->chatMessageData && message->chatMessageData->companyEncryptionInfo) {
      // Copied out of the message and then moved into the call, so the message keeps its own data.
      CompanyEncryptionInfo info = *message->chatMessageData->companyEncryptionInfo;
      co_await company->processCompanyEncryptionInfo(std::move(info));
    }
  } else if (type == MessageContentType::companyRequestConfirmEmail ||
             type == MessageContentType::companyRequestConfirmPhone ||
             type == MessageContentType::plainText) {
    // These kinds carry nothing that is read here; their arrival alone forces a refresh of the
    // company contacts.
    co_await company->refreshCompanyContacts(true);
  }
  co_return true;
}

// Consumes every legacy control message, including unreadable, expired and unauthorised ones, so
// none is stored in a chat. Only a body that parses, is recent enough and passes callControlMayAct
// can touch the call.
QCoro::Task<bool> RegularMessageProcessor::processLegacyControlMessage(
    std::shared_ptr<ChatMessage> message) {
  if (contentTypeOf(*message) != MessageContentType::legacyControlMessage) co_return false;
  // The body holds the call's password: it never goes to the log.
  const QString body = ChatListRep::chatMessagePlainTextContent(*message);
  // Only an empty body or this fixed error text gets into the log line below, so a real body is
  // still kept out of it.
  if (body.isEmpty() || body == QStringLiteral("-ERROR-")) {
    regularMessageProcessorLogger.warning(
        QStringLiteral("processLegacyControlMessage: bad body: ") + body);
    co_return true;
  }
  const DateTime now = DateTime::nowUtc();
  // A control sent at 12:00:00 still acts at 12:00:30 and is expired at 12:00:31. Without a send
  // date both sides start from now, so it never expires.
  if (now > message->sendDate.value_or(now).addSeconds(kCallWindowSeconds)) {
    regularMessageProcessorLogger.warning(QStringLiteral("processLegacyControlMessage: Expired!"));
    co_return true;
  }
  // A private chat carries the partner's GUID, so chat and sender are equal there and differ in a
  // group. The result becomes withDecline when a rejection stops the calling.
  const bool isPrivate = message->senderGuid && message->chatGuid == *message->senderGuid;
  ScmType type = ScmType::unspecified;
  try {
    const Json document = parseJson(body);
    // Valid JSON that isn't an object, such as a list, is turned into a read error so that it ends
    // in the same handler as an unreadable field. Neither handler logs any of the body.
    if (!document.is_object()) throw JsonReadError(QStringLiteral("not a map"));
    type = SecureControlMessage(document).type();
  } catch (const JsonParseError&) {
    regularMessageProcessorLogger.warning(
        QStringLiteral("processLegacyControlMessage: Failed: parse error"));
    co_return true;
  } catch (const JsonReadError&) {
    regularMessageProcessorLogger.warning(
        QStringLiteral("processLegacyControlMessage: Failed: read error"));
    co_return true;
  }
  const auto& calls = processorPorts().calls;
  // Checked after parsing but before any call is touched. Without a calls port there is no current
  // call chat to compare with, and the branches below do nothing.
  if (!callControlMayAct(*message, calls ? calls->callChatGuid() : std::nullopt)) co_return true;
  switch (type) {
    case ScmType::rejectVoipCall:
      if (calls) {
        // While performingAvc holds, a rejection doesn't stop the calling. isRinging is asked
        // afterwards, so it sees the state that stopCalling left behind.
        if (!ApplicationState::instance().performingAvc()) calls->stopCalling(isPrivate);
        if (calls->isRinging()) calls->voipCallAccepted(message);
      }
      break;
    case ScmType::acceptVoipCall:
      if (calls) {
        // An acceptance ends the outgoing calling without a decline, and only if a call is really
        // going out.
        if (calls->isCallingOut()) calls->stopCalling(false);
        if (calls->isRinging()) calls->voipCallAccepted(message);
      }
      break;
    case ScmType::unspecified:
      regularMessageProcessorLogger.warning(
          QStringLiteral("processLegacyControlMessage: ScmType = unspecified"));
      break;
  }
  co_return true;
}

}  // namespace mervo
