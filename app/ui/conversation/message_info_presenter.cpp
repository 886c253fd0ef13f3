/*
 * Works out what an info page says about a message, as plain data that a widget can draw later.
 * MessageInfoInputs::current() collects the account, settings, contact lookup and time, and
 * sections() combines them with the message into an ordered list. It reads no settings or clock
 * itself, only the current language for its texts. The message and permission sections are added
 * whatever the message holds; the others depend on its data, on who sent it and on the inputs.
 */
#include "ui/conversation/message_info_presenter.h"

#include "functions/date_texts.h"
#include "functions/guid_functions.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/locale_settings_manager.h"
#include "middleware/settings/privacy_settings_manager.h"
#include "model/attachment.h"
#include "model/chat.h"
#include "model/chat_message_data.h"
#include "model/message_recipient.h"
#include "model/model_services.h"
#include "ui/chat_stream/chat_stream_ports.h"

namespace mervo {
namespace {

const Logger messageInfoLogger(QStringLiteral("MessageInfoWidget"));

using InfoRecipients = std::vector<std::shared_ptr<MessageRecipient>>;

// Returns an empty list when the message has no recipients, and skips null entries, so callers can
// use each result without a check. The own account is left out; if its GUID is unknown, nobody is
// filtered.
InfoRecipients infoListedRecipients(const ChatMessage& message, const std::optional<QString>& own) {
  InfoRecipients listed;
  if (!message.messageRecipients) return listed;
  for (const auto& recipient : *message.messageRecipients) {
    if (!recipient || (own && recipient->guid() == *own)) continue;
    listed.push_back(recipient);
  }
  return listed;
}

// With read receipts off for the chat the result is empty even if read dates are stored, so the
// setting governs what is shown and not only what is sent.
InfoRecipients infoReaders(const ChatMessage& message, const MessageInfoInputs& inputs) {
  if (!inputs.readReceipts) {
    messageInfoLogger.fine(QStringLiteral("_readersWidget: !getShouldSendReadReceiptForChat."));
    return {};
  }
  // infoListedRecipients() copes with a missing list too; the check here gives that case its own
  // log line, apart from a list in which nobody has read the message.
  if (!message.messageRecipients) {
    messageInfoLogger.fine(
        QStringLiteral("_readersWidget: widget.message.messageRecipients = null."));
    return {};
  }
  InfoRecipients found;
  for (const auto& recipient : infoListedRecipients(message, inputs.ownAccountGuid)) {
    messageInfoLogger.fine(
        QStringLiteral("_readersWidget: \tMessageRecipient = ") + recipient->guid() +
        QStringLiteral(", readDate = ") +
        (recipient->readDate ? recipient->readDate->toIso8601String() : QStringLiteral("null")));
    if (recipient->readDate) found.push_back(recipient);
  }
  if (found.empty()) messageInfoLogger.fine(QStringLiteral("_readersWidget: No readers."));
  return found;
}

// The flag is the reverse of the title: titles name what is allowed while the data stores what is
// prohibited, so true gives the "forbidden" icon and its colour.
MessageInfoRow infoPermissionRow(const QString& title, bool prohibited) {
  return MessageInfoRow{
      title, QString(), prohibited ? QStringLiteral("forbidden") : QStringLiteral("allowed"),
      prohibited ? message_info::kForbiddenColor : message_info::kAllowedColor, false};
}

}  // namespace

MessageInfoInputs MessageInfoInputs::current(const Chat& chat) {
  MessageInfoInputs inputs;
  inputs.ownAccountGuid = ChatStreamServices::current().states->currentAccountGuid();
  inputs.readReceipts = PrivacySettingsManager::instance().getShouldSendReadReceiptForChat(&chat);
  inputs.debugInfo = LocaleSettingsManager::instance().debugInfoEnabled();
  // The lookup is passed as a function, so it runs only when sections() needs a sender, and a
  // caller can supply another source of contacts.
  inputs.contactInMemory = [](const QString& guid) { return services::contactFromMemoryMap(guid); };
  // The time is taken once, so all entries without a date of their own show the same moment.
  inputs.now = DateTime::now();
  return inputs;
}

namespace message_info {

QString _messageSendStatusInfo(SendMessageStatus status, const QString& messageGuid) {
  const auto s = l10n::S::current();
  // Group or private wording follows from the kind of the message's GUID, so no chat is needed.
  // Only the forbidden and notAllowed texts differ by it.
  const bool group = guidType(messageGuid) == GuidType::groupMessage;
  switch (status) {
    case SendMessageStatus::none:
    case SendMessageStatus::completed:
      // These two states have no error to describe, so the text is empty.
      return QString();
    case SendMessageStatus::error:
      return s->sendMessageStatusError();
    case SendMessageStatus::attachmentError:
      return s->sendMessageStatusAttachmentError();
    case SendMessageStatus::sentPartially:
      return s->sendMessageStatusSentPartially();
    case SendMessageStatus::forbidden:
      return group ? s->sendMessageStatusForbiddenGroup() : s->sendMessageStatusForbiddenPrivate();
    case SendMessageStatus::unauthorized:
      return s->sendMessageStatusUnauthorized();
    case SendMessageStatus::badRequest:
      return s->sendMessageStatusBadRequest();
    case SendMessageStatus::notFound:
      return s->sendMessageStatusNotFound();
    case SendMessageStatus::notAllowed:
      return group ? s->sendMessageStatusNotAllowedGroup()
                   : s->sendMessageStatusNotAllowedPrivate();
    case SendMessageStatus::gone:
      return s->sendMessageStatusGone();
    case SendMessageStatus::tooLarge:
      return s->sendMessageStatusTooLarge();
    case SendMessageStatus::teaPot:
      return s->sendMessageStatusTooTeaPot();
    case SendMessageStatus::noComprende:
      return s->sendMessageStatusTooNoComprende();
  }
  // The switch has no default label, which lets a compiler warn when an enumerator is added
  // without a case. This return serves values outside the listed ones.
  return QString();
}

// Only the last entry is checked for a deletion, and if it is one it replaces all earlier rows:
// edit, edit, delete gives a single "deleted" row, while edit, edit gives two "edited" rows in
// stored order. This relies on the newest entry being last.
std::vector<MessageInfoRow> historyRows(const std::vector<EditOrDeleteMessage>& history,
                                        const DateTime& now) {
  std::vector<MessageInfoRow> rows;
  if (history.empty()) return rows;
  const auto s = l10n::S::current();
  if (history.back().action == EditOrDeleteMessageAction::delete_) {
    // An entry without a date is shown with the time passed in, not with an empty text.
    const DateTime date = history.back().editDate.value_or(now);
    rows.push_back(MessageInfoRow{s->deleted(), messageInfoFormattedDateTime(date), {}, {}, false});
    return rows;
  }
  for (const auto& entry : history) {
    const DateTime date = entry.editDate.value_or(now);
    messageInfoLogger.fine(QStringLiteral("emd.editDate = ") + date.toIso8601String());
    rows.push_back(MessageInfoRow{s->edited(), messageInfoFormattedDateTime(date), {}, {}, false});
  }
  return rows;
}

std::vector<MessageInfoSection> sections(const Chat&, const ChatMessage& message,
                                         const MessageInfoInputs& inputs) {
  const auto s = l10n::S::current();
  const bool fromMe = message.isFromMe();
  // May be null, so each later use tests it first.
  const ChatMessageData* data = message.chatMessageData.get();
  std::vector<MessageInfoSection> list;

  MessageInfoSection first;
  first.kind = MessageInfoSectionKind::message;
  // A message with a shipping date gets no sent line even if a send date is set; its date appears
  // in the scheduled section instead.
  if (message.sendDate && !message.shippingDate)
    first.sentLine =
        s->sentOnDateTime() + QStringLiteral(" ") + messageInfoFormattedDateTime(*message.sendDate);
  if (!fromMe && message.downloadDate)
    first.receivedLine = s->receivedOnDateTime() + QStringLiteral(" ") +
                         messageInfoFormattedDateTime(*message.downloadDate);
  list.push_back(std::move(first));

  if (message.shippingDate) {
    MessageInfoSection scheduled;
    scheduled.kind = MessageInfoSectionKind::scheduled;
    scheduled.rows.push_back(MessageInfoRow{s->scheduledForDateTime(),
                                            messageInfoFormattedDateTime(*message.shippingDate),
                                            QStringLiteral("waiting"), QColor(), true});
    list.push_back(std::move(scheduled));
  }

  // The section needs an incoming message, a sender GUID and a contact that the lookup finds; if
  // one is missing it is left out without a placeholder.
  if (!fromMe && message.senderGuid && inputs.contactInMemory) {
    if (auto sender = inputs.contactInMemory(*message.senderGuid)) {
      MessageInfoSection section;
      section.kind = MessageInfoSectionKind::sender;
      section.caption = s->messageSentFrom();
      section.sender = std::move(sender);
      list.push_back(std::move(section));
    }
  }

  if (fromMe) {
    // Skipping an empty group here keeps a caption from standing above an empty card. The three
    // participant sections all go through this check.
    auto addParticipants = [&list](MessageInfoSectionKind kind, const QString& caption,
                                   InfoRecipients participants, ParticipantType type) {
      if (participants.empty()) return;
      MessageInfoSection section;
      section.kind = kind;
      section.caption = caption;
      section.participants = std::move(participants);
      section.participantType = type;
      list.push_back(std::move(section));
    };
    addParticipants(MessageInfoSectionKind::readers, s->messageReadBy(),
                    infoReaders(message, inputs), ParticipantType::reader);
    InfoRecipients received;
    InfoRecipients noNews;
    // Sorts recipients by how far the message got. With receipts on, one who downloaded and read
    // it is listed among the readers only, one who just downloaded it goes to received, and one
    // with neither date goes to noNews. With receipts off, the one who downloaded and read it
    // moves to received, so that the page does not reveal the reading.
    for (const auto& recipient : infoListedRecipients(message, inputs.ownAccountGuid)) {
      if (recipient->downloadDate && !(recipient->readDate && inputs.readReceipts))
        received.push_back(recipient);
      if (!recipient->downloadDate && !recipient->readDate) noNews.push_back(recipient);
    }
    addParticipants(MessageInfoSectionKind::recipients, s->messageReceivedBy(), std::move(received),
                    ParticipantType::recipient);
    addParticipants(MessageInfoSectionKind::noInfo, s->messageNoInfo(), std::move(noNews),
                    ParticipantType::noInfo);
  } else {
    messageInfoLogger.fine(QStringLiteral("_readersWidget: toMe = null"));
  }

  MessageInfoSection permissions;
  permissions.kind = MessageInfoSectionKind::permissions;
  permissions.caption = s->messagePermissions();
  // Missing message data and an unset flag both count as allowed; only a flag stored as true turns
  // a row to forbidden.
  permissions.rows.push_back(
      infoPermissionRow(s->messageCopyAllowed(), data && data->prohibitCopying.value_or(false)));
  permissions.rows.push_back(infoPermissionRow(s->messageForwardAllowed(),
                                               data && data->prohibitForwarding.value_or(false)));
  permissions.rows.push_back(
      infoPermissionRow(s->messageShareAllowed(), data && data->prohibitSharing.value_or(false)));
  list.push_back(std::move(permissions));

  if (message.sendStatus) {
    MessageInfoSection status;
    status.kind = MessageInfoSectionKind::sendStatus;
    status.caption = s->sendMessageStatusTitle();
    status.rows.push_back(
        MessageInfoRow{_messageSendStatusInfo(*message.sendStatus, message.guid()), QString(),
                       QStringLiteral("error"), message_info::kForbiddenColor, false});
    list.push_back(std::move(status));
  }

  // An empty history is treated like a missing one, since historyRows() would return nothing to
  // put under the caption.
  if (data && data->editHistory && !data->editHistory->empty()) {
    MessageInfoSection history;
    history.kind = MessageInfoSectionKind::history;
    history.caption = s->messageHistory();
    // Passing the time from the inputs instead of asking the clock keeps the result repeatable for
    // the same inputs.
    history.rows = historyRows(*data->editHistory, inputs.now);
    list.push_back(std::move(history));
  }

  // Shown only with the debug preference on and an attachment present. The caption is fixed text
  // and does not come from the translated catalogue.
  if (data && inputs.debugInfo) {
    if (const auto attachment = data->attachment()) {
      MessageInfoSection guid;
      guid.kind = MessageInfoSectionKind::attachmentGuid;
      guid.caption = QStringLiteral("Attachment GUID");
      guid.rows.push_back(MessageInfoRow{attachment->guid(), QString(), {}, {}, false});
      list.push_back(std::move(guid));
    }
  }
  return list;
}

}  // namespace message_info
}  // namespace mervo
